#pragma once

#include "OnDemandFunctions.h"

// GLib's headers use the identifier "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace Platform {

// libgobject and libgio are opened on first use (libglib is linked: Qt loads
// it anyway). These are the functions of theirs that the desktop settings and
// the Secret Service calls need.
struct GObjectFunctions {
    decltype(&::g_object_get) g_object_get = nullptr;
    decltype(&::g_object_unref) g_object_unref = nullptr;
    decltype(&::g_type_name) g_type_name = nullptr;

    bool resolveFrom(OnDemandLibrary& library);
};

OnDemandFunctions<GObjectFunctions>& gobjectFunctions();

struct GioFunctions {
    decltype(&::g_settings_schema_source_get_default) g_settings_schema_source_get_default = nullptr;
    decltype(&::g_settings_schema_source_lookup) g_settings_schema_source_lookup = nullptr;
    decltype(&::g_settings_schema_get_path) g_settings_schema_get_path = nullptr;
    decltype(&::g_settings_schema_has_key) g_settings_schema_has_key = nullptr;
    decltype(&::g_settings_schema_get_key) g_settings_schema_get_key = nullptr;
    decltype(&::g_settings_schema_key_get_value_type) g_settings_schema_key_get_value_type = nullptr;
    decltype(&::g_settings_schema_key_unref) g_settings_schema_key_unref = nullptr;
    decltype(&::g_settings_schema_unref) g_settings_schema_unref = nullptr;
    decltype(&::g_settings_new_full) g_settings_new_full = nullptr;
    decltype(&::g_settings_get_boolean) g_settings_get_boolean = nullptr;
    decltype(&::g_settings_get_string) g_settings_get_string = nullptr;
    decltype(&::g_settings_get_value) g_settings_get_value = nullptr;
    decltype(&::g_settings_is_writable) g_settings_is_writable = nullptr;
    decltype(&::g_settings_set_string) g_settings_set_string = nullptr;
    decltype(&::g_settings_delay) g_settings_delay = nullptr;
    decltype(&::g_settings_apply) g_settings_apply = nullptr;
    decltype(&::g_settings_revert) g_settings_revert = nullptr;
    decltype(&::g_settings_sync) g_settings_sync = nullptr;

    bool resolveFrom(OnDemandLibrary& library);
};

OnDemandFunctions<GioFunctions>& gioFunctions();

}  // namespace Platform
