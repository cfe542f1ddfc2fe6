// Secrets for the runs without a screen: a password typed on the terminal
// with echo off, or read from a file only its owner can read.
#pragma once
#include <optional>
#include <string>

namespace dk {

// What a secret source gave: the secret, or why not (problem). noTerminal
// tells the caller there was nobody to ask.
struct Secret {
    std::optional<std::string> value;
    std::string problem;
    bool noTerminal = false;
};

// The first line of file (without its line end). Refused unless the file is
// a plain file (not a link), owned by this user and with no permission for
// group or others, as programs that take secrets from files require.
Secret readSecretFile(const std::string& file);

// Asks on the controlling terminal (/dev/tty) with prompt and echo off, one
// line. noTerminal when the process has none (cron, a pipe from ssh).
Secret askSecretOnTerminal(const std::string& prompt);

}  // namespace dk
