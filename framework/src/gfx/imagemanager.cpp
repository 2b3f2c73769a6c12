// Reference-counted image cache.
#include "gfx/surface.h"
#include "mms/mmsimagemanager.h"

#include <cstdio>

// Hands out shared images by file name and counts the users of each. A non-null result from
// getImage() adds one reference, to be given back by one releaseImage() with the same name; the
// last release drops the cache entry. Holders of the shared pointer keep their pixels even then. A
// failed load is not cached, so the next call tries the file again.
std::shared_ptr<MMSImage> MMSImageManager::getImage(const std::string &filename)
{
    if (filename.empty())
        return nullptr;
    {
        std::lock_guard<std::mutex> lk(mutex_);
        auto it = cache_.find(filename);
        if (it != cache_.end()) {
            it->second.refs++;
            return it->second.image;
        }
    }
    auto img = std::make_shared<MMSImage>();
    std::string error;
    if (!loadPng(filename, *img, error)) {
        std::fprintf(stderr, "MMSImageManager: %s\n", error.c_str());
        return nullptr;
    }
    // The file was read without the lock, so the entry has to be looked up afresh.
    std::lock_guard<std::mutex> lk(mutex_);
    Entry &e = cache_[filename];
    if (!e.image)
        e.image = img;  // another thread may have loaded it meanwhile
    e.refs++;
    return e.image;
}

void MMSImageManager::releaseImage(const std::string &filename)
{
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = cache_.find(filename);
    if (it == cache_.end())
        return;
    if (--it->second.refs <= 0)
        cache_.erase(it);
}

// The joined name must equal the one given to getImage(): "img" and "img/" with "a.png" both
// release "img/a.png".
void MMSImageManager::releaseImage(const std::string &path, const std::string &filename)
{
    if (path.empty())
        releaseImage(filename);
    else
        releaseImage(path.back() == '/' ? path + filename : path + "/" + filename);
}

int MMSImageManager::getRefCount(const std::string &filename) const
{
    std::lock_guard<std::mutex> lk(mutex_);
    auto it = cache_.find(filename);
    return it == cache_.end() ? 0 : it->second.refs;
}

size_t MMSImageManager::size() const
{
    std::lock_guard<std::mutex> lk(mutex_);
    return cache_.size();
}
