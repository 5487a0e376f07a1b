#include "DesktopAccessibility.h"

// GLib's headers use the identifier "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace Platform {

namespace {

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kAnimationsKey = "enable-animations";

// The interface settings, made on first use and kept; none when the schema or
// its key is not installed (g_settings_new would abort the process then).
GSettings* interfaceSettings()
{
    static GSettings* const settings = []() -> GSettings* {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();  // not ours to release
        if (!source) return nullptr;
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
        if (!schema) return nullptr;
        GSettings* made = nullptr;
        if (g_settings_schema_has_key(schema, kAnimationsKey) && g_settings_schema_get_path(schema))
            made = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_schema_unref(schema);
        return made;
    }();
    return settings;
}

}  // namespace

bool DesktopAccessibility::displayShouldReduceMotion()
{
    // A read goes to the dconf database file, which dconf-service marks stale
    // on every write, so a change made by another program is seen at once.
    GSettings* settings = interfaceSettings();
    return settings && !g_settings_get_boolean(settings, kAnimationsKey);
}

}  // namespace Platform
