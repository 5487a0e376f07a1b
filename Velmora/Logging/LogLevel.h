/*
 * Names the log levels and maps each to the platform flag that log() filters by.
 */
#pragma once

#include "Platform/Log/LogRecord.h"

namespace Velmora {

enum class LogLevel { verbose, debug, info, warn, error };

constexpr Platform::LogFlag logFlagFor(LogLevel level)
{
    switch (level) {
    case LogLevel::error: return Platform::LogFlag::error;
    case LogLevel::warn: return Platform::LogFlag::warning;
    case LogLevel::info: return Platform::LogFlag::info;
    case LogLevel::debug: return Platform::LogFlag::debug;
    case LogLevel::verbose: return Platform::LogFlag::verbose;
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return Platform::LogFlag::verbose;
}

}  // namespace Velmora
