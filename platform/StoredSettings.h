#pragma once

#include <QString>

// The program's settings, one plain value per section of the settings store. Each is read and
// written only where its owner decides (the window at start and at its end); the command-line
// program reads them and never writes them. Keys and defaults live in StoredSettings.cpp only.

// Section "Voice": what the speech engine speaks and records with.
struct VoiceSettings
{
    QString sVoice;            // description of the voice; empty: the engine's own choice
    QString sOutput;           // description of the audio output; empty: the default
    qint16 iRecordingFormat = 22;
    qint16 iRate = 0;
    qint16 iPitch = 0;
    qint32 lFlags = 0;         // speak flags; bit 64 speaks punctuation

    static VoiceSettings load();
    void save() const;
    friend bool operator==(const VoiceSettings&, const VoiceSettings&) = default;
};

// Section "Encoder": the MP3 encoder program and how it is run.
struct EncoderSettings
{
    QString sFileName = QStringLiteral("/usr/bin/lame");
    bool bEnabled = false;
    bool bKeepWave = false;
    qint32 lQuality = 1;
    QString sPhoneOptions = QStringLiteral("--preset phone -mm");
    QString sVoiceOptions = QStringLiteral("-b32 -h -mm");
    QString sRadioOptions = QStringLiteral("-b64 -h -mm");
    QString sMusicOptions = QStringLiteral("--preset radio");

    // The option string of the quality; empty for a quality outside 0 to 3.
    QString qualityOptions() const;

    static EncoderSettings load();
    void save() const;
    friend bool operator==(const EncoderSettings&, const EncoderSettings&) = default;
};

// Section "Settings": the main window's three recording behaviours, and the editor's zoom.
struct RecordingSettings
{
    bool bRecordFileName = false;
    bool bCloseAfterRecording = false;
    bool bRotateVoices = false;
    int iZoom = 0;             // steps from the default font size, -100 to 100
    // Record All's format by its key in the output-format table ("wav", "mp3", "flac", "ogg",
    // "opus"; "wav" follows the MP3 conversion setting), and its subtitles ("none", "srt", "vtt",
    // "lrc"). Kept as stored: the window checks them against what this system can write.
    QString sOutputFormat = QStringLiteral("wav");
    QString sSubtitles = QStringLiteral("none");
    // "Split into chapters": a document with chapters is recorded one file per chapter; a plain
    // text's chapters start at lines the pattern matches (empty: the built-in one).
    bool bChapters = false;
    QString sChapterPattern;

    static RecordingSettings load();
    void save() const;
    friend bool operator==(const RecordingSettings&, const RecordingSettings&) = default;
};

// Section "Geometry": the main window's bounds in twips.
struct GeometrySettings
{
    float fLeft = 1000;
    float fTop = 1000;
    float fWidth = 6500;
    float fHeight = 6500;

    static GeometrySettings load();
    void save() const;
    friend bool operator==(const GeometrySettings&, const GeometrySettings&) = default;
};
