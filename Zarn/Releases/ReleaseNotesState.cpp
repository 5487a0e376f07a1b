/*
 * Collects the texts of the requested versions one by one, signalling after each step so that a
 * view can follow.
 */
#include "ReleaseNotesState.h"

namespace Zarn {

ReleaseNotesState::ReleaseNotesState(const ReleaseNotes& source, QObject* parent) : QObject(parent), source_(source) {}

void ReleaseNotesState::load(const QList<Platform::SemanticVersion>& versions)
{
    setNotes({});
    for (const Platform::SemanticVersion& version : versions) {
        const auto content = source_.releaseNotes(version);
        if (!content) continue;
        // Works on a copy because setNotes compares against notes_; appending in place would make
        // both equal and lose the signal.
        QList<ReleaseNote> notes = notes_;
        notes.append({version, *content});
        setNotes(std::move(notes));
    }
}

void ReleaseNotesState::setNotes(QList<ReleaseNote> notes)
{
    if (notes_ == notes) return;
    notes_ = std::move(notes);
    emit notesChanged();
}

}  // namespace Zarn

#include "moc_ReleaseNotesState.cpp"
