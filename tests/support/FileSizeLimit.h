#pragma once

#include <csignal>
#include <sys/resource.h>

// Limits the size of the files the process writes while it lives, so that writes fail (EFBIG)
// even for root. ok() tells whether the limit is in place.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &_oldLimit) != 0)
            return;
        rlimit small = _oldLimit;
        small.rlim_cur = bytes;
        _ok = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (_ok)
            setrlimit(RLIMIT_FSIZE, &_oldLimit);
        std::signal(SIGXFSZ, _oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool ok() const { return _ok; }

private:
    void (*_oldHandler)(int) = SIG_DFL;
    rlimit _oldLimit{};
    bool _ok = false;
};
