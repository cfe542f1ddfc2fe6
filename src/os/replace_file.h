// The one way a file is replaced: the new contents go to a temporary file
// beside it, created exclusively under an unpredictable name (so nothing
// planted in a shared directory is ever written through), given the mode and,
// where allowed, the owner of the file it replaces, flushed, renamed over the
// old name, and the directory flushed so the rename survives a power cut.
#pragma once
#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace dk {

// A failed step of a replacement; the message names the file.
struct ReplaceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class FileReplacement {
public:
    // Creates the temporary file. mode: the mode to give it; by default that
    // of the file being replaced, or what the umask leaves of 0666 for a new
    // one; the file is created with it, never wider for a moment. Throws
    // ReplaceError.
    explicit FileReplacement(std::string path, std::optional<mode_t> mode = std::nullopt);
    ~FileReplacement();  // removes the temporary file unless committed
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    int fd() const { return fd_; }
    const std::string& tempPath() const { return tmp_; }
    // Whole buffer at offset; throws ReplaceError.
    void write(const void* data, std::size_t n, off_t at);
    // Flush, rename over the path, flush the directory. Throws ReplaceError
    // (the old file is then untouched).
    void commit();
    // After commit: keeps the descriptor of the new file open for the caller.
    int release();

private:
    std::string path_;
    std::string tmp_;
    int fd_ = -1;
    bool committed_ = false;
};

// Whole contents in one call; false when any step failed (the old file is
// then untouched and no temporary file is left).
bool replaceFile(const std::string& path, const std::string& data, std::optional<mode_t> mode = std::nullopt);

}  // namespace dk
