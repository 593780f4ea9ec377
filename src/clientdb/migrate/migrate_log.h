// Log shorthands of the start-up migration: component "ui_mgr_debug", level prefix, source line.
// Macros only; they own nothing.
// Any thread (the logger serialises its lines).
#pragma once

#include "core/logger.h"

namespace migratelog {
inline constexpr const char* kTag = "ui_mgr_debug";
} // namespace migratelog

#define LOGE(fmt, ...)                                                                             \
    ORV_LOG(::Logger::L_ERR, ::migratelog::kTag,                                                   \
            "[ERROR] client-updater(%d): " fmt "\n" __VA_OPT__(, ) __VA_ARGS__)
#define LOGW(fmt, ...)                                                                             \
    ORV_LOG(::Logger::L_WARNING, ::migratelog::kTag,                                               \
            "[WARNING] client-updater(%d): " fmt "\n" __VA_OPT__(, ) __VA_ARGS__)
#define LOGI(fmt, ...)                                                                             \
    ORV_LOG(::Logger::L_INFO, ::migratelog::kTag,                                                  \
            "[INFO] client-updater(%d): " fmt "\n" __VA_OPT__(, ) __VA_ARGS__)
#define LOGD(fmt, ...)                                                                             \
    ORV_LOG(::Logger::L_DEBUG, ::migratelog::kTag,                                                 \
            "[DEBUG] client-updater(%d): " fmt "\n" __VA_OPT__(, ) __VA_ARGS__)
