#pragma once

#include "ReleaseNotes.h"

#include "Platform/SemanticVersion.h"

#include <QList>
#include <QObject>

namespace Zarn {

// The notes one release-notes screen shows. Main thread.
class ReleaseNotesState : public QObject {
    Q_OBJECT
public:
    struct ReleaseNote {
        Platform::SemanticVersion version;
        QString content;  // Markdown
        friend bool operator==(const ReleaseNote&, const ReleaseNote&) = default;
    };

    explicit ReleaseNotesState(const ReleaseNotes& source = ReleaseNotes::shared(), QObject* parent = nullptr);

    const QList<ReleaseNote>& notes() const { return notes_; }

    // Empties the notes, then appends the notes of each version in the given
    // order (each append notifies); a version without notes is skipped.
    void load(const QList<Platform::SemanticVersion>& versions);

signals:
    void notesChanged();

private:
    void setNotes(QList<ReleaseNote> notes);

    const ReleaseNotes& source_;
    QList<ReleaseNote> notes_;
};

}  // namespace Zarn
