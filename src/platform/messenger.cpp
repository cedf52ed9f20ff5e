/*
 * Queues messages and shows them one at a time. The Show methods append to the back of messages;
 * LateStep moves the front one into activeMessage and passes its texts to the matching hook. That
 * slot is freed by a button click, by Discard or, for an overlay, by running out of time, and the
 * messages behind it wait until then.
 */
#include "platform/messenger.h"

namespace CorvaneStudios::CorvaneSDK::Utils {

void PlatformSystemMessengerBase::ShowOverlay(const std::string& message, float duration) {
    if (activeMessage && activeMessage->type == MessageType::Overlay && activeMessage->message == message) {
        // Restarts the time instead of queueing a repeat: with 0.5 left and a new duration of 3,
        // the overlay runs for 3 more. Only the active message is compared, so an equal overlay
        // still in the queue does not stop another from being added.
        activeMessage->duration = duration;
        return;
    }
    Message m;
    m.type = MessageType::Overlay;
    m.duration = duration;
    m.message = message;
    messages.push_back(std::move(m));
}

void PlatformSystemMessengerBase::ShowConfirm(const std::string& message, const std::string& confirmButtonText,
                                              std::function<void()> callback) {
    Message m;
    m.type = MessageType::Confirm;
    m.message = message;
    m.btnPrimaryText = confirmButtonText;
    m.btnPrimaryCallback = std::move(callback);
    messages.push_back(std::move(m));
}

void PlatformSystemMessengerBase::ShowPrompt(const std::string& message, const std::string& positiveButtonText,
                                             const std::string& negativeButtonText,
                                             std::function<void(bool)> callback) {
    Message m;
    m.type = MessageType::Prompt;
    m.message = message;
    m.btnPrimaryText = positiveButtonText;
    m.btnSecondaryText = negativeButtonText;
    // Both buttons share the one callback and differ in the bool they pass. An empty callback is
    // left unwrapped, since calling it would throw std::bad_function_call; the buttons then just
    // close the prompt.
    if (callback) {
        m.btnPrimaryCallback = [callback]() { callback(true); };
        m.btnSecondaryCallback = [callback]() { callback(false); };
    }
    messages.push_back(std::move(m));
}

void PlatformSystemMessengerBase::Discard(const std::string& message) {
    // Looks at the active message only; queued messages with this text stay queued.
    if (activeMessage && activeMessage->message == message) {
        activeMessage.reset();
        OnDiscardMessage(message);
    }
}

// The message is taken off the screen before its callback runs, so a callback that clicks again
// or queues a new message finds a settled state, and the callback runs exactly once.
void PlatformSystemMessengerBase::OnPrimaryButtonClick() {
    if (!activeMessage) {
        return;
    }
    std::function<void()> callback = std::move(activeMessage->btnPrimaryCallback);
    activeMessage.reset();
    if (callback) {
        callback();
    }
}

void PlatformSystemMessengerBase::OnSecondaryButtonClick() {
    if (!activeMessage) {
        return;
    }
    std::function<void()> callback = std::move(activeMessage->btnSecondaryCallback);
    activeMessage.reset();
    if (callback) {
        callback();
    }
}

void PlatformSystemMessengerBase::LateStep(float unscaledDeltaTime) {
    if (activeMessage) {
        if (activeMessage->type != MessageType::Overlay) {
            return;
        }
        // The time is tested before it is reduced: an overlay of 1.0 with steps of 0.5 falls to
        // 0.5, then to 0.0, and is removed by the third call, which may also show the next
        // message.
        if (activeMessage->duration > 0.0f) {
            activeMessage->duration -= unscaledDeltaTime;
            return;
        }
        OnDiscardOverlay();
        activeMessage.reset();
    }
    if (!IsReadyToShowMessage() || messages.empty()) {
        return;
    }
    activeMessage = std::move(messages.front());
    messages.pop_front();
    // Copies: a hook may discard the message it is showing.
    const Message m{activeMessage->type,
                    activeMessage->duration,
                    activeMessage->message,
                    activeMessage->btnPrimaryText,
                    activeMessage->btnSecondaryText,
                    nullptr,
                    nullptr};
    // The button callbacks stay in activeMessage; the hooks get wrappers that reach them through
    // the click methods. The wrappers capture this, so they must not be called after the messenger
    // is destroyed.
    switch (m.type) {
    case MessageType::Overlay: OnShowOverlay(m.message); break;
    case MessageType::Confirm: OnShowConfirm(m.message, m.btnPrimaryText, [this]() { OnPrimaryButtonClick(); }); break;
    case MessageType::Prompt:
        OnShowPrompt(
            m.message, m.btnPrimaryText, m.btnSecondaryText, [this]() { OnPrimaryButtonClick(); },
            [this]() { OnSecondaryButtonClick(); });
        break;
    }
}

}  // namespace CorvaneStudios::CorvaneSDK::Utils
