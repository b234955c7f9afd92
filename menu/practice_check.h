// The main menu's first look at where it was started: a folder or a
// database holding no practice (or only part of one) would otherwise look
// normal until a chart number is typed, and then end in a file-error
// report.
#pragma once

#include <string>

#include "runtime/storage/engine.h"

namespace orv {

// The files every program reads, which the practice's own set-up makes.
extern const char* const kPracticeFiles[5];

// Empty when the engine holds a practice; else one line saying what is
// missing and what to do.
std::string practice_answer(Engine& engine);

}  // namespace orv
