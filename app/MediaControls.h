#pragma once

#include <QObject>

class frmParlavox;

// Parlavox as a media player on the session bus (MPRIS, org.mpris.MediaPlayer2.parlavox), so
// that media keys, headset buttons and the desktop's sound menu control the reading.
class MediaControls : public QObject
{
    Q_OBJECT

public:
    explicit MediaControls(frmParlavox* pWindow);
    ~MediaControls() override;

    // Offers the player on the session bus; false without a bus or when the name is taken.
    bool Serve();

    static QString ServiceName();
    static QString ObjectPath();

private:
    bool m_bServing = false;
};
