#pragma once
// The file an output is written to until it is complete: beside the output, so that renaming it over the
// output is atomic, named to fit the folder's longest name, removed on the signals that end a run and
// recognised by later runs when a run was ended by one that cannot be caught.

#include <filesystem>
#include <string>
#include <vector>

namespace vantelor::ofxrender {

// A temporary file beside `target`, created with the permissions a new file gets (those of the file it
// replaces, if any), and removed unless `commit` renames it over `target`. Creating one first removes
// what runs no longer alive left for the same target. ImageFileError when it cannot be created.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& name() const { return name_; }

    // Writes the whole of `bytes` into the file.
    void write(const std::vector<unsigned char>& bytes);

    // Once the file is complete: flushes it to the disk and puts it in place of the target.
    void commit();

private:
    std::filesystem::path target_;
    std::string name_;
    int fd_ = -1;
};

}  // namespace vantelor::ofxrender
