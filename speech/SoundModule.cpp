// The sound module: Qt Multimedia and the player over it, loaded by SoundPlayer::create.
#include "AudioPlayer.h"
#include "SoundPlayer.h"

#include <QMediaDevices>

namespace {

// The Id is the device's id read as UTF-8, the same form chooseOutput() compares, so an Id from
// outputs() finds its device again.
SpObjectToken outputToken(const QAudioDevice& device)
{
    return SpObjectToken{QString::fromUtf8(device.id()), device.description()};
}

// Adapts AudioPlayer to the SoundPlayer interface and owns it; apart from listing and choosing
// outputs, calls are simply passed on.
class QtSoundPlayer final : public SoundPlayer
{
public:
    QtSoundPlayer(SampleQueue* queue, const SoundEvents& events) : m_player(new AudioPlayer(queue))
    {
        // Emitted and received on the audio thread; the voice queues them on to its own.
        QObject::connect(m_player, &AudioPlayer::Word, m_player, events.word);
        QObject::connect(m_player, &AudioPlayer::EndStream, m_player, events.endStream);
        QObject::connect(m_player, &AudioPlayer::StreamFailed, m_player, events.streamFailed);
        QObject::connect(m_player, &AudioPlayer::OutputFailed, m_player, events.outputFailed);
    }
    ~QtSoundPlayer() override { delete m_player; }

    QObject* object() override { return m_player; }
    int lastEnded() const override { return m_player->lastEnded(); }

    SpObjectTokens outputs() const override
    {
        SpObjectTokens tokens;
        for (const QAudioDevice& device : QMediaDevices::audioOutputs())
            tokens.append(outputToken(device));
        return tokens;
    }

    // An unknown Id returns before the player is touched, so its device stays as it was. Without a
    // default output, the null device is still handed to the player, but the caller gets none.
    std::optional<SpObjectToken> chooseOutput(const QString& sId) override
    {
        QAudioDevice chosen;
        if (sId.isEmpty()) {
            chosen = QMediaDevices::defaultAudioOutput();
        } else {
            for (const QAudioDevice& device : QMediaDevices::audioOutputs()) {
                if (QString::fromUtf8(device.id()) == sId)
                    chosen = device;
            }
            if (chosen.isNull())
                return std::nullopt;
        }
        // Runs setDevice() on the player's own thread; called from another thread, this only
        // queues it and does not wait. The device is captured by value because the local is gone
        // by then.
        QMetaObject::invokeMethod(m_player, [player = m_player, chosen] { player->setDevice(chosen); });
        if (chosen.isNull())
            return std::nullopt;
        return outputToken(chosen);
    }

    void addStream(int iStream) override { m_player->addStream(iStream); }
    void purge() override { m_player->purge(); }
    void pause() override { m_player->pause(); }
    void resume() override { m_player->resume(); }
    bool cut(int iStream, qint32 lPosition) override { return m_player->cut(iStream, lPosition); }
    void shutdown() override { m_player->shutdown(); }

private:
    AudioPlayer* m_player;
};

} // namespace

// C linkage keeps the name unmangled for the lookup in SoundPlayer::create, whose string and
// CreatePlayer type must match it. The caller owns the result.
extern "C" Q_DECL_EXPORT SoundPlayer* parlavox_create_sound_player_1(SampleQueue* queue, const SoundEvents& events)
{
    return new QtSoundPlayer(queue, events);
}
