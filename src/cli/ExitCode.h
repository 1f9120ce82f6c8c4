#pragma once

// What the command line tells the script that ran it.
namespace ExitCode {

inline constexpr int Done = 0;           // everything done, or every package already current
inline constexpr int DownloadFailed = 1; // the page or a package could not be downloaded
inline constexpr int UnusablePage = 2;   // the update page could not be taken apart
inline constexpr int Usage = 64;         // unknown option or package name, missing argument
// Stopped by a termination signal: 128 + its number, 130 for Ctrl-C.
inline constexpr int SignalBase = 128;

} // namespace ExitCode
