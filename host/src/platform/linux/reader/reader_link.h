// The input reader as the program runs it (docs/input-reader.md): started
// once, on the UI thread, through pkexec; its records read on a thread of
// their own into the feed the probes take keys and clicks from; told when
// the screen is locked; ended with the program by closing its stdin.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/reader/reader_feed.h"

namespace glowdeck::platform {

// What starts it: `pkexec <installed>`, or the program named by
// GLOWDECK_INPUT_READER (`stand_in`), run directly, without pkexec: the
// tests' recorded streams, since the machines that run them have no input
// devices and no one to give an administrator's password.
std::vector<std::string> input_reader_argv(const std::string& pkexec, const std::string& installed,
                                           const char* stand_in);

// On the UI thread. Every failure is said in one log line, and the program
// then goes on as without the reader.
void start_input_reader();

// The feed while the reader was started; none otherwise. Any thread.
std::shared_ptr<ReaderFeed> input_reader_feed();

// Whether the reader was started and has not gone (yet). Any thread.
bool input_reader_running();

// On the UI thread as the program ends: the reader sees its stdin close
// and stops. Idempotent.
void stop_input_reader();

}  // namespace glowdeck::platform
