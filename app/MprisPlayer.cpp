/*
 * Maps the player interface onto the window: calls become its menu commands, and properties are
 * read from the window and its speech engine at the moment they are asked for. The window's
 * ReadingStateChanged leads to announceChanges, which compares the present values with those last
 * announced and sends the differences. Those last values are the one piece of state kept here.
 */
#include "MprisPlayer.h"

#include "App.h"
#include "clsSpeech.h"
#include "frmDocument.h"
#include "frmParlavox.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>

namespace {
// Must equal MediaControls::ObjectPath, since clients match the change signal by the path of the
// object.
const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
}

MprisPlayer::MprisPlayer(QObject* pObject, frmParlavox* pWindow) : QDBusAbstractAdaptor(pObject), m_pWindow(pWindow)
{
    connect(m_pWindow, &frmParlavox::ReadingStateChanged, this, &MprisPlayer::announceChanges);
    // Fills m_announced with the starting state; it is empty until now, so this first call counts
    // all six values as changed.
    announceChanges();
}

QString MprisPlayer::PlaybackStatus() const
{
    const clsSpeech* speech = m_pWindow->SpeechEngine();
    if (!speech || !speech->IsSpeaking())
        return QStringLiteral("Stopped");
    return speech->IsPaused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

QVariantMap MprisPlayer::Metadata() const
{
    // The document read, or the one that Play would read.
    frmDocument* document = m_pWindow->ReadingDocument();
    if (!document)
        document = m_pWindow->ActiveDocument();
    if (!document)
        return {};
    QString sTitle = document->FileName().isEmpty() ? document->windowTitle() : QFileInfo(document->FileName()).fileName();
    // The star at the end of an unnamed document's window title is dropped: "Notes*" becomes
    // "Notes".
    if (document->FileName().isEmpty() && sTitle.endsWith(u'*'))
        sTitle.chop(1);
    // A track id names the document window for as long as it is open.
    const QString sTrack = QStringLiteral("/org/ostrandel/Parlavox/Document/%1").arg(quintptr(document));
    return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(sTrack))},
            {QStringLiteral("xesam:title"), sTitle}};
}

bool MprisPlayer::CanGoNext() const
{
    return m_pWindow->IsReading();
}

bool MprisPlayer::CanGoPrevious() const
{
    return m_pWindow->IsReading();
}

bool MprisPlayer::CanPlay() const
{
    // A reading can be resumed even when no document window is active, hence the second condition.
    return m_pWindow->ActiveDocument() != nullptr || m_pWindow->IsReading();
}

bool MprisPlayer::CanPause() const
{
    return m_pWindow->SpeechEngine() && m_pWindow->SpeechEngine()->IsSpeaking();
}

void MprisPlayer::Next()
{
    m_pWindow->mnuNextSentence_Click();
}

void MprisPlayer::Previous()
{
    m_pWindow->mnuPreviousSentence_Click();
}

void MprisPlayer::Pause()
{
    clsSpeech* speech = m_pWindow->SpeechEngine();
    // The same menu command pauses and resumes, as Play shows, so a Pause during a pause must not
    // reach it: the reading would go on.
    if (speech->IsSpeaking() && !speech->IsPaused())
        m_pWindow->mnuPauseSpeaking_Click();
}

void MprisPlayer::PlayPause()
{
    if (m_pWindow->SpeechEngine()->IsSpeaking())
        m_pWindow->mnuPauseSpeaking_Click();
    else
        Play();
}

void MprisPlayer::Stop()
{
    m_pWindow->mnuStopSpeaking_Click();
}

void MprisPlayer::Play()
{
    clsSpeech* speech = m_pWindow->SpeechEngine();
    // A paused reading still counts as speaking, so the pause is tested first; a reading under way
    // is left alone.
    if (speech->IsPaused())
        m_pWindow->mnuPauseSpeaking_Click();
    else if (!speech->IsSpeaking() && !m_pWindow->IsWorking())
        m_pWindow->mnuSpeakFromCaret_Click();
}

void MprisPlayer::Seek(qlonglong) {}

void MprisPlayer::SetPosition(const QDBusObjectPath&, qlonglong) {}

void MprisPlayer::OpenUri(const QString&) {}

void MprisPlayer::announceChanges()
{
    const QVariantMap now{{QStringLiteral("PlaybackStatus"), PlaybackStatus()},
                          {QStringLiteral("Metadata"), Metadata()},
                          {QStringLiteral("CanGoNext"), CanGoNext()},
                          {QStringLiteral("CanGoPrevious"), CanGoPrevious()},
                          {QStringLiteral("CanPlay"), CanPlay()},
                          {QStringLiteral("CanPause"), CanPause()}};
    QVariantMap changed;
    // A key not announced before yields an invalid QVariant, which differs from any real value.
    // When a reading is merely paused, PlaybackStatus goes from "Playing" to "Paused" while
    // CanPause stays true, so CanPause is not sent.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    m_announced = now;
    if (changed.isEmpty())
        return;
    // Qt does not send this signal for an adaptor's properties by itself, so it is built by hand.
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the new values, and the names of properties changed without
    // a value; the last list is empty because each change carries its value.
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}
