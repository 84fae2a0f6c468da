#pragma once

// The client's exit statuses, as its manual page lists them: 0 only when the user closed it (or it
// handed over to the updater), one status for each way it fails.
namespace ExitStatus {

inline constexpr int kNoDisplay = 1;        // no window system to open a window on
inline constexpr int kUsage = 2;            // an unknown option or a stray argument
inline constexpr int kUnreachable = 3;      // the web service or the chat server did not answer
inline constexpr int kUpdateDidNotHelp = 4; // still old right after an update
inline constexpr int kUpdateByPackage = 5;  // a newer version is to come from the package manager
inline constexpr int kRefused = 6;          // the web service's word ended the program
inline constexpr int kConnectionLost = 7;   // the chat server closed the connection
inline constexpr int kNoServer = 8;         // no server is configured

} // namespace ExitStatus
