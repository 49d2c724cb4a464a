// Captures what the interpreter writes to the standard-error descriptor.
#ifndef ZORV_TESTS_STDERR_CAPTURE_H
#define ZORV_TESTS_STDERR_CAPTURE_H

#include <stdio.h>
#include <unistd.h>

#include <string>

// Points descriptor 2 at a temporary file until the object is destroyed, so output that bypasses
// stdio is caught too.
class StderrCapture {
  public:
    StderrCapture() {
        // Text buffered earlier must reach the old destination before the switch.
        fflush(stderr);
        file_ = tmpfile();
        saved_ = dup(2);
        dup2(fileno(file_), 2);
    }
    ~StderrCapture() { finish(); }

    // Everything written since the start (or the previous call).
    std::string take() {
        std::string out;
        fflush(stderr);
        fseek(file_, 0, SEEK_END);
        const long end = ftell(file_);
        out.resize((size_t)end);
        fseek(file_, 0, SEEK_SET);
        if (end > 0 && fread(&out[0], 1, (size_t)end, file_) != (size_t)end)
            out.clear();
        fflush(file_);
        if (ftruncate(fileno(file_), 0) != 0)
            out += "(truncate failed)";
        // The duplicated descriptor shares this file offset, so without the rewind the next output
        // would start past the truncated end.
        fseek(file_, 0, SEEK_SET);
        return out;
    }

  private:
    void finish() {
        // A null file_ marks the capture as already undone.
        if (!file_)
            return;
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        fclose(file_);
        file_ = nullptr;
    }
    FILE *file_ = nullptr;
    int saved_ = -1;
};

#endif
