#include "SoundPlayer.h"

#include "ModuleLibrary.h"

namespace {
// The sound module's entry; its name carries the version of what it is given and gives back.
using CreatePlayer = SoundPlayer* (*)(SampleQueue* queue, const SoundEvents& events);
} // namespace

std::unique_ptr<SoundPlayer> SoundPlayer::create(SampleQueue* queue, SoundEvents events, QString& sError)
{
    const auto make = reinterpret_cast<CreatePlayer>(
        ModuleLibrary::resolve(QStringLiteral("parlavox-sound"), "parlavox_create_sound_player_1", sError));
    if (!make)
        return nullptr;
    return std::unique_ptr<SoundPlayer>(make(queue, events));
}
