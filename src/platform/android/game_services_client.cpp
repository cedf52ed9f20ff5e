/*
 * Turns the sign-in, saved-game and selection-screen statuses into fixed texts spelled like their
 * enumerators, returned as string literals that a caller may keep and must not free.
 */
#include "platform/android/game_services_client.h"

namespace CorvaneStudios::CorvaneSDK::Android {

const char* to_string(SignInStatus status) {
    switch (status) {
    case SignInStatus::Success: return "Success";
    case SignInStatus::ConfigurationError: return "ConfigurationError";
    case SignInStatus::Cancelled: return "Cancelled";
    case SignInStatus::Failed: return "Failed";
    }
    // Reached only for a number outside the enumerators, for example one cast to the enum. Leaving
    // out a default label lets compilers warn when a new status has no case here.
    return "Unknown";
}

const char* to_string(SavedGameStatus status) {
    switch (status) {
    case SavedGameStatus::Success: return "Success";
    case SavedGameStatus::TimedOut: return "TimedOut";
    case SavedGameStatus::Failed: return "Failed";
    case SavedGameStatus::NotAuthenticated: return "NotAuthenticated";
    case SavedGameStatus::InvalidInput: return "InvalidInput";
    }
    return "Unknown";
}

const char* to_string(SelectUiStatus status) {
    switch (status) {
    case SelectUiStatus::Selected: return "Selected";
    case SelectUiStatus::Closed: return "Closed";
    case SelectUiStatus::Failed: return "Failed";
    case SelectUiStatus::TimedOut: return "TimedOut";
    case SelectUiStatus::NotAuthenticated: return "NotAuthenticated";
    }
    return "Unknown";
}

}  // namespace CorvaneStudios::CorvaneSDK::Android
