/*
 * Fills two tables of function pointers, one for each library, from symbols looked up by name.
 * Each table is reached through an accessor that holds the single shared instance and names the
 * library to open. Code that uses settings needs both tables, since a GSettings object is released
 * with g_object_unref from the gobject one.
 */
#include "GLibFunctions.h"

#include "Platform/OnDemandLibraryNames.h"

namespace Platform {

bool GObjectFunctions::resolveFrom(OnDemandLibrary& library)
{
    // Inside the struct these names mean its members, which hide GLib's global functions, so each
    // pair joins the address of a pointer to be filled with its symbol's name.
    return library.resolve(std::pair{&g_object_get, "g_object_get"}, std::pair{&g_object_unref, "g_object_unref"},
                           std::pair{&g_type_name, "g_type_name"});
}

OnDemandFunctions<GObjectFunctions>& gobjectFunctions()
{
    // Constructed on the first call, which C++ makes thread-safe, and shared by all callers after
    // that.
    static OnDemandFunctions<GObjectFunctions> functions(Soname::gobject);
    return functions;
}

bool GioFunctions::resolveFrom(OnDemandLibrary& library)
{
    // The pointer types come from GLib's headers, but the compiler cannot check the strings: a new
    // function needs a member in the struct and a pair here with exactly its name.
    return library.resolve(std::pair{&g_settings_schema_source_get_default, "g_settings_schema_source_get_default"},
                           std::pair{&g_settings_schema_source_lookup, "g_settings_schema_source_lookup"},
                           std::pair{&g_settings_schema_get_path, "g_settings_schema_get_path"},
                           std::pair{&g_settings_schema_has_key, "g_settings_schema_has_key"},
                           std::pair{&g_settings_schema_get_key, "g_settings_schema_get_key"},
                           std::pair{&g_settings_schema_key_get_value_type, "g_settings_schema_key_get_value_type"},
                           std::pair{&g_settings_schema_key_unref, "g_settings_schema_key_unref"},
                           std::pair{&g_settings_schema_unref, "g_settings_schema_unref"},
                           std::pair{&g_settings_new_full, "g_settings_new_full"},
                           std::pair{&g_settings_get_boolean, "g_settings_get_boolean"},
                           std::pair{&g_settings_get_string, "g_settings_get_string"},
                           std::pair{&g_settings_get_value, "g_settings_get_value"},
                           std::pair{&g_settings_is_writable, "g_settings_is_writable"},
                           std::pair{&g_settings_set_string, "g_settings_set_string"},
                           std::pair{&g_settings_delay, "g_settings_delay"},
                           std::pair{&g_settings_apply, "g_settings_apply"},
                           std::pair{&g_settings_revert, "g_settings_revert"},
                           std::pair{&g_settings_sync, "g_settings_sync"});
}

OnDemandFunctions<GioFunctions>& gioFunctions()
{
    static OnDemandFunctions<GioFunctions> functions(Soname::gio);
    return functions;
}

}  // namespace Platform
