// Hidden temporary names for the Access files this system writes, beside
// their target so that the rename into place stays in one folder:
// ".<target's name>.jet-<process id>-<random>". A dot name is one no
// listing shows. Only a writer killed in the instant between naming its
// new file and renaming it over the target leaves one behind;
// SweepStaleTemporaries removes those whose process is gone, and every
// writer calls it when it starts work in a folder. Nothing else is ever
// removed: a name of another pattern, or of a process still running, stays.
#pragma once

#include <filesystem>

namespace fl::jet {

// A new name of this process for a temporary beside `target`.
std::filesystem::path TemporaryNameFor(const std::filesystem::path& target);
// Removes the temporaries of this pattern in `folder` whose process no
// longer runs. Quietly does nothing when the folder cannot be read.
void SweepStaleTemporaries(const std::filesystem::path& folder);

}  // namespace fl::jet
