// GNOME and its family, Cinnamon and MATE: one picture for all monitors in a
// GSettings schema, read and written in this process through GIO's settings
// API, on the process's own session (its session bus, its dconf database).
//
// Only a value that reached the dconf database counts. A write goes to
// dconf-service over the session bus; g_settings_sync() waits for the
// service's answer, and the dconf engine drops a change the service refused
// or never received (no session bus: the write "succeeds" and is lost). A
// read after the sync therefore shows the database, not this process's
// pending writes. The other settings backends (memory, null, and keyfile,
// which GLib picks when the dconf module is missing) keep values where no
// desktop reads them: they are refused before anything is written.
//
// GLib blocks (the sync waits on D-Bus), so every operation runs whole on a
// worker thread: its GSettings objects are made, used and released there,
// under a main context of the operation's own that receives their change
// notifications.
#include "DesktopSupport.h"
#include "DesktopBackends.h"

#include "Platform/WorkerTask.h"

// GLib's headers use the identifier "signals", which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QUrl>

#include <memory>
#include <optional>

namespace Platform {

namespace {

struct GSettingsDesktop {
    QString name;
    QString schema;
    QStringList pictureKeys;  // all set to the picture, those the schema has; the first is the one shown
    bool keysHoldUris = true;  // file:// URIs, else plain paths
    QStringList optionKeys;    // reported with the picture, never written
};

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct VariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

// The calling thread's default main context while it lives. GSettings
// delivers change notifications to the context it was made under, the main
// thread's when none is pushed; a notification queued here holds a reference
// to its GSettings until it is dispatched, which the end of the operation
// does.
class OperationMainContext {
public:
    OperationMainContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~OperationMainContext()
    {
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    OperationMainContext(const OperationMainContext&) = delete;
    OperationMainContext& operator=(const OperationMainContext&) = delete;

private:
    GMainContext* context_;
};

// What GSETTINGS_BACKEND calls GLib's own backends.
QString backendName(const char* typeName)
{
    static const QHash<QString, QString> names{{QStringLiteral("GMemorySettingsBackend"), QStringLiteral("memory")},
                                               {QStringLiteral("GNullSettingsBackend"), QStringLiteral("null")},
                                               {QStringLiteral("GKeyfileSettingsBackend"), QStringLiteral("keyfile")}};
    const QString type = QString::fromUtf8(typeName);
    return names.value(type, type);
}

// A value as a plain Qt value: text, truth value, integer, else GLib's text form.
QVariant plainValue(GVariant* value)
{
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return QString::fromUtf8(g_variant_get_string(value, nullptr));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) return bool(g_variant_get_boolean(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE)) return qlonglong(g_variant_get_byte(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT16)) return qlonglong(g_variant_get_int16(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT16)) return qlonglong(g_variant_get_uint16(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return qlonglong(g_variant_get_int32(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return qlonglong(g_variant_get_uint32(value));
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) return qlonglong(g_variant_get_int64(value));
    const std::unique_ptr<gchar, GFree> printed(g_variant_print(value, TRUE));
    return QString::fromUtf8(printed.get());
}

// A desktop's schema on the process's default settings backend, for one
// operation on one thread. Throws DesktopBackendError where GLib would abort
// (a schema that is not installed, one without a fixed path) and for a
// backend whose values never reach the desktop.
class DesktopSettings {
public:
    explicit DesktopSettings(const GSettingsDesktop& desktop) : desktop_(desktop)
    {
        const QByteArray id = desktop.schema.toUtf8();
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();  // not ours to release
        schema_.reset(source ? g_settings_schema_source_lookup(source, id.constData(), TRUE) : nullptr);
        if (!schema_)
            throw DesktopBackendError(QStringLiteral("The desktop's settings schema %1 is not installed.").arg(desktop.schema));
        if (!g_settings_schema_get_path(schema_.get()))
            throw DesktopBackendError(QStringLiteral("The desktop's settings schema %1 has no path.").arg(desktop.schema));
        settings_.reset(g_settings_new_full(schema_.get(), nullptr, nullptr));

        GSettingsBackend* backend = nullptr;
        g_object_get(settings_.get(), "backend", &backend, nullptr);
        const std::unique_ptr<GSettingsBackend, GObjectUnref> owned(backend);
        if (qstrcmp(G_OBJECT_TYPE_NAME(backend), "DConfSettingsBackend") != 0)
            throw DesktopBackendError(
                QStringLiteral("The desktop's settings (%1) are out of reach: this program's GSettings use the "
                               "“%2” backend, not the desktop's dconf database.")
                    .arg(desktop.schema, backendName(G_OBJECT_TYPE_NAME(backend))));

        for (const QString& key : desktop.pictureKeys) {
            if (!hasKey(key)) continue;  // older GNOME schemas lack picture-uri-dark
            const std::unique_ptr<GSettingsSchemaKey, decltype(&g_settings_schema_key_unref)> schemaKey(
                g_settings_schema_get_key(schema_.get(), key.toUtf8().constData()), &g_settings_schema_key_unref);
            if (g_variant_type_equal(g_settings_schema_key_get_value_type(schemaKey.get()), G_VARIANT_TYPE_STRING))
                pictureKeys_.append(key);
        }
    }

    GSettings* get() const { return settings_.get(); }
    const QStringList& pictureKeys() const { return pictureKeys_; }

    bool hasKey(const QString& key) const { return g_settings_schema_has_key(schema_.get(), key.toUtf8().constData()); }

    QString string(const QString& key) const
    {
        const std::unique_ptr<gchar, GFree> text(g_settings_get_string(get(), key.toUtf8().constData()));
        return QString::fromUtf8(text.get());
    }

    QVariant value(const QString& key) const
    {
        const std::unique_ptr<GVariant, VariantUnref> value(g_settings_get_value(get(), key.toUtf8().constData()));
        return plainValue(value.get());
    }

    // The local file a stored picture value names; empty for anything else.
    QString localPath(const QString& stored) const
    {
        if (!desktop_.keysHoldUris) return stored;
        const QUrl url(stored);
        return url.isLocalFile() ? url.toLocalFile() : QString();
    }

private:
    const GSettingsDesktop& desktop_;
    OperationMainContext context_;  // before the objects below, so that it outlives them
    std::unique_ptr<GSettingsSchema, SchemaUnref> schema_;
    std::unique_ptr<GSettings, GObjectUnref> settings_;
    QStringList pictureKeys_;  // the desktop's picture keys that the schema has
};

DesktopPicture readPicture(const GSettingsDesktop& desktop)
{
    const DesktopSettings settings(desktop);
    DesktopPicture picture;
    if (!settings.pictureKeys().isEmpty())
        picture.filePath = settings.localPath(settings.string(settings.pictureKeys().first()));
    for (const QString& key : desktop.optionKeys)
        if (settings.hasKey(key)) picture.options.insert(key, settings.value(key));
    return picture;
}

// Sets every picture key to `path` in one change and reads them back from
// the database; `previous` is what the desktop showed before.
void writePicture(const GSettingsDesktop& desktop, const QString& path, const QString& previous)
{
    const DesktopSettings settings(desktop);
    const QStringList& keys = settings.pictureKeys();
    if (keys.isEmpty())
        throw DesktopBackendError(QStringLiteral("The desktop's settings (%1) have no picture key").arg(desktop.schema));
    for (const QString& key : keys)
        if (!g_settings_is_writable(settings.get(), key.toUtf8().constData()))
            throw DesktopBackendError(
                QStringLiteral("The desktop's setting %1 %2 could not be changed: it is locked.").arg(desktop.schema, key));

    const QByteArray value = (desktop.keysHoldUris ? QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) : path).toUtf8();
    // Delayed, so that all keys go to dconf-service in one message.
    g_settings_delay(settings.get());
    for (const QString& key : keys) {
        if (!g_settings_set_string(settings.get(), key.toUtf8().constData(), value.constData())) {
            g_settings_revert(settings.get());
            throw DesktopBackendError(
                QStringLiteral("The desktop's setting %1 %2 could not be changed.").arg(desktop.schema, key));
        }
    }
    g_settings_apply(settings.get());
    // Once the service has answered, the engine no longer holds the change:
    // the reads below come from the database (the applied settings object
    // reads through to it).
    g_settings_sync();

    for (const QString& key : keys) {
        const QString stored = settings.string(key);
        const QString shown = settings.localPath(stored);
        if (shown != path) throw pictureNotTaken(shown.isEmpty() ? stored : shown, previous);
    }
}

// The value of work done only for its effect (QCoro's tasks reserve std::monostate).
struct Done {};

class GSettingsDesktopBackend final : public DesktopBackend {
public:
    explicit GSettingsDesktopBackend(GSettingsDesktop desktop) : desktop_(std::move(desktop)) {}

    QString name() const override { return desktop_.name; }
    Scope scope() const override { return Scope::allScreens; }

    QCoro::Task<DesktopPicture> currentPicture(DesktopScreen) override
    {
        // The task is named first: no temporary inside the co_await expression (g++ 12).
        QCoro::Task<DesktopPicture> reading = runOnWorker([desktop = desktop_] { return readPicture(desktop); });
        DesktopPicture picture = co_await std::move(reading);
        co_return picture;
    }

    QCoro::Task<> setPicture(DesktopScreen, QString filePath, DesktopPicture current) override
    {
        const QString path = requirePictureFile(filePath);
        QCoro::Task<Done> writing = runOnWorker([desktop = desktop_, path, previous = current.filePath] {
            writePicture(desktop, path, previous);
            return Done{};
        });
        co_await std::move(writing);
    }

private:
    GSettingsDesktop desktop_;
};

// The options these desktops keep beside the picture.
const QStringList kBackgroundOptions{QStringLiteral("picture-options"), QStringLiteral("picture-opacity"),
                                     QStringLiteral("primary-color"), QStringLiteral("secondary-color"),
                                     QStringLiteral("color-shading-type")};

}  // namespace

std::unique_ptr<DesktopBackend> makeGnomeBackend()
{
    // Older schemas lack picture-uri-dark; then only picture-uri is set.
    return std::make_unique<GSettingsDesktopBackend>(
        GSettingsDesktop{QStringLiteral("GNOME"), QStringLiteral("org.gnome.desktop.background"),
                         {QStringLiteral("picture-uri"), QStringLiteral("picture-uri-dark")}, true, kBackgroundOptions});
}

std::unique_ptr<DesktopBackend> makeCinnamonBackend()
{
    return std::make_unique<GSettingsDesktopBackend>(
        GSettingsDesktop{QStringLiteral("Cinnamon"), QStringLiteral("org.cinnamon.desktop.background"),
                         {QStringLiteral("picture-uri")}, true, kBackgroundOptions});
}

std::unique_ptr<DesktopBackend> makeMateBackend()
{
    return std::make_unique<GSettingsDesktopBackend>(
        GSettingsDesktop{QStringLiteral("MATE"), QStringLiteral("org.mate.background"),
                         {QStringLiteral("picture-filename")}, false, kBackgroundOptions});
}

}  // namespace Platform
