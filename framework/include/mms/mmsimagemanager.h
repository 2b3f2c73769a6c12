// Reference-counted image cache: each getImage of a name takes one
// reference, each releaseImage drops one; the decoded image leaves the
// cache with its last reference.  Widgets keep the pictures they show, so
// a release never tears an image out from under a drawn widget.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

struct MMSImage;

class MMSImageManager {
public:
    MMSImageManager() = default;
    MMSImageManager(const MMSImageManager &) = delete;
    MMSImageManager &operator=(const MMSImageManager &) = delete;

    // The decoded image of the PNG file (a path relative to the working
    // directory), or null when it cannot be read; null takes no reference.
    std::shared_ptr<MMSImage> getImage(const std::string &filename);
    void releaseImage(const std::string &filename);
    void releaseImage(const std::string &path, const std::string &filename);

    // References held on a name (0 when not cached).
    int getRefCount(const std::string &filename) const;
    size_t size() const;

private:
    struct Entry {
        std::shared_ptr<MMSImage> image;
        int refs = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> cache_;
};
