// Standard output's bytes on their way out: the printer's own buffer,
// written out with write(2) when it fills, when the run ends and, on a
// terminal, at each finished line.  Everything the program prints on standard
// output goes through the one sink of the printer (report/iprintf.h), so
// that it comes out in call order and a failed write is noticed in one
// place.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

class sink {
public:
    // Where the buffered bytes go when they are written out.  Without a
    // function, standard output's descriptor.
    struct destination {
        void (*write)(void *context, const char *bytes, size_t length);
        void *context;
    };
    static constexpr destination standard_output() { return {nullptr, nullptr}; }
    // Appends to text, which must outlive the sink's use.
    static destination appending_to(std::string &text);

    // A -v report of a large CRL runs to hundreds of megabytes: written 64
    // KiB at a time, it takes a sixteenth of the system calls of stdio's 4
    // KiB.
    static constexpr size_t capacity = 64 * 1024;
    // The room of a line laid out in place: enough for the longest line,
    // its end and the slack of the block-sized copies.
    static constexpr size_t line_room = 2064;

    // A terminal on standard output gets each line as it is finished, as
    // with stdio's line buffering.
    sink();
    // What is still buffered is written out: every exit() of the run
    // writes what came before it.
    ~sink();
    sink(const sink &) = delete;
    sink &operator=(const sink &) = delete;

    void write(const char *bytes, size_t length)
    {
        if (length > capacity || used_ > capacity - length) {
            write_long(bytes, length);
            return;
        }
        copy(bytes, length);
    }
    void put(char c)
    {
        if (used_ == capacity)
            drain();
        bytes_[used_++] = c;
    }

    // Room for line_room bytes, where a line is laid out in place.  It
    // stays valid until anything else is written.
    char *line()
    {
        apart_ = capacity - used_ < line_room;
        return apart_ ? apart_line_ : bytes_ + used_;
    }
    // The first length bytes at line(), and a line end after them, are
    // output.
    void end_line(size_t length)
    {
        (apart_ ? apart_line_ : bytes_ + used_)[length] = '\n';
        end_piece(length + 1);
    }
    // The first length bytes at line() are output, with no line end.
    void end_piece(size_t length)
    {
        if (apart_) {
            write(apart_line_, length);
            return;
        }
        used_ += length;
    }

    // At the end of each call of the printer: a terminal gets each
    // finished line now.
    void settle()
    {
        if (line_mode_ && used_ != 0 && bytes_[used_ - 1] == '\n' && !to_.write)
            drain();
    }
    // Writes out what is buffered.  False when any byte of the run could
    // not be written; error() then says why.
    bool flush();
    // The errno of the first failed write; 0 when none failed.
    int error() const { return error_; }

    // Sends the bytes to `to` from now on, those buffered to the
    // destination before; returns that destination.
    destination redirect(destination to);

private:
    void copy(const char *bytes, size_t length)
    {
        std::memcpy(bytes_ + used_, bytes, length);
        used_ += length;
    }
    void write_long(const char *bytes, size_t length);
    void drain();
    void deliver(const char *bytes, size_t length);

    char bytes_[capacity];
    size_t used_ = 0;
    // A line that the room left cannot hold is laid out here, so that the
    // buffer is written out full, every capacity bytes, as stdio's was.
    char apart_line_[line_room];
    bool apart_ = false;
    destination to_ = standard_output();
    int error_ = 0;
    bool line_mode_;
};
