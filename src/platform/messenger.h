#pragma once
// The system messenger's queue: timed overlays, confirmations and yes/no prompts, shown one at a
// time through hooks a concrete messenger fills in.
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace CorvaneStudios::CorvaneSDK::Utils {

class PlatformSystemMessengerBase : public ISystemMessenger {
public:
    enum class MessageType : int32_t { Overlay = 0, Confirm = 1, Prompt = 2 };

    struct Message {
        MessageType type = MessageType::Overlay;
        float duration = 0.0f;
        std::string message;
        std::string btnPrimaryText;
        std::string btnSecondaryText;
        std::function<void()> btnPrimaryCallback;
        std::function<void()> btnSecondaryCallback;
    };

    void ShowOverlay(const std::string& message, float duration) override;
    void ShowConfirm(const std::string& message, const std::string& confirmButtonText,
                     std::function<void()> callback) override;
    void ShowPrompt(const std::string& message, const std::string& positiveButtonText,
                    const std::string& negativeButtonText, std::function<void(bool)> callback) override;
    void Discard(const std::string& message) override;

    // Late in every frame: ends an overlay whose time ran out, then shows the next message when the
    // messenger is ready. At most one message appears per frame.
    void LateStep(float unscaledDeltaTime);

    // Handed to the hooks as the button callbacks.
    void OnPrimaryButtonClick();
    void OnSecondaryButtonClick();

    const std::optional<Message>& ActiveMessage() const { return activeMessage; }
    size_t QueuedCount() const { return messages.size(); }

    virtual bool IsShowingMessage() const = 0;
    virtual bool IsReadyToShowMessage() const = 0;

protected:
    virtual void OnShowOverlay(const std::string& message) = 0;
    virtual void OnDiscardOverlay() = 0;
    virtual void OnShowConfirm(const std::string& message, const std::string& okButtonText,
                               std::function<void()> okButtonCallback) = 0;
    virtual void OnShowPrompt(const std::string& message, const std::string& yesButtonText,
                              const std::string& noButtonText, std::function<void()> yesButtonCallback,
                              std::function<void()> noButtonCallback) = 0;
    virtual void OnDiscardMessage(const std::string& message) = 0;

private:
    std::optional<Message> activeMessage;
    std::deque<Message> messages;
};

}  // namespace CorvaneStudios::CorvaneSDK::Utils
