#include "DesktopAccessibility.h"

#include "GLibFunctions.h"

namespace Platform {

namespace {

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kAnimationsKey = "enable-animations";

// The interface settings, made on first use and kept; none when the schema or
// its key is not installed (g_settings_new would abort the process then).
GSettings* interfaceSettings(const GioFunctions& gio)
{
    static GSettings* const settings = [&gio]() -> GSettings* {
        GSettingsSchemaSource* source = gio.g_settings_schema_source_get_default();  // not ours to release
        if (!source) return nullptr;
        GSettingsSchema* schema = gio.g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
        if (!schema) return nullptr;
        GSettings* made = nullptr;
        if (gio.g_settings_schema_has_key(schema, kAnimationsKey) && gio.g_settings_schema_get_path(schema))
            made = gio.g_settings_new_full(schema, nullptr, nullptr);
        gio.g_settings_schema_unref(schema);
        return made;
    }();
    return settings;
}

}  // namespace

bool DesktopAccessibility::displayShouldReduceMotion()
{
    // Without GIO (logged by gioFunctions()) the setting does not exist here.
    const GioFunctions* gio = gioFunctions().get();
    if (!gio) return false;
    // A read goes to the dconf database file, which dconf-service marks stale
    // on every write, so a change made by another program is seen at once.
    GSettings* settings = interfaceSettings(*gio);
    return settings && !gio->g_settings_get_boolean(settings, kAnimationsKey);
}

}  // namespace Platform
