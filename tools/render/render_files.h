// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// zarn-render's files: nothing half-written is ever left behind. Outputs go
// to a temporary file beside their destination and are renamed over it once
// complete and checked; a signal removes the temporary files before it ends
// the program; and every target is checked before any work is done.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

class ZarnProcessor;

namespace zr::render
{

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and starts the
// thread that takes them. Called first in main, before JUCE starts a thread:
// the threads inherit the mask, so the watcher is the only one to see them.
void startSignalWatcher();

// A file written under a temporary name beside its destination and renamed
// over it only once it is complete; rename() within one folder is atomic.
// Destroyed without commit(), it removes the temporary file.
class TempFile
{
public:
    explicit TempFile(const std::string& destination);
    ~TempFile();

    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& getPath() const { return path; }

    void commit();

private:
    bool forget();

    std::string dest;
    std::string path;
};

// The path with every link and ".." resolved; empty if it does not exist.
std::string canonical(const std::string& p);

// True when two paths name one file: the same canonical path (for a file
// that may not exist yet, through its folder) or the same inode (hard and
// symbolic links).
bool sameTarget(const std::string& a, const std::string& b);

// The whole of a file; `what` ("state file ") goes into the error message.
juce::MemoryBlock readWholeFile(const std::string& path, const char* what);

// Checks that a file can be created at `path` before any work is done, so a
// render never runs for minutes only to fail at the end.
void checkWritableTarget(const std::string& path, const char* what);

// What went into a file: the length the complete file has (the furthest
// byte written) and the first error met on the way.
struct WriteLog
{
    juce::int64 bytes = 0;
    std::string error;
};

// A new file written through a log. Its last flush, which JUCE's audio
// writers make while they are destroyed and cannot report, also goes to the
// log, and the file is synced to the disk before it is closed. Nothing when
// the file cannot be opened; the reason is in log.error.
std::unique_ptr<juce::OutputStream> openLoggedFile(const std::string& path, WriteLog& log);

// The message for a write to `path` that failed: the log's error when it has
// one.
std::string writeFailure(const std::string& path, const WriteLog& log);

// The processor's state, the same bytes the app saves, written safely: the
// file is read back and must hold exactly those bytes.
void writeState(ZarnProcessor& processor, const std::string& path);

// The same for state bytes taken from the processor earlier.
void writeState(const juce::MemoryBlock& state, const std::string& path);

// Any bytes written the same way (a report, a picture): through a temporary
// file, read back and compared, then renamed over `path`.
void writeBytes(const juce::MemoryBlock& bytes, const std::string& path);

// A finished audio file is checked on the disk, not through what the writer
// believes: its size must be that of everything written (a last flush that
// fails leaves it short, while the header the writer rewrites as it closes
// still claims the whole), and the audio that `format`'s reader finds in it,
// measured as an input is, must be the two channels and `expectedFrames`
// frames written.
void verifyWritten(juce::AudioFormat& format, const std::string& tempPath, const std::string& output,
    juce::int64 expectedFrames, const WriteLog& log);

} // namespace zr::render
