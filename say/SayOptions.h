#pragma once

#include "OutputFormats.h"
#include "StoredSettings.h"
#include "SubtitleWriter.h"

#include <QString>
#include <QStringList>

#include <optional>

// What one run of parlavox-say is asked to do, read from its command line over the stored settings.
struct SayOptions
{
    QStringList asFiles;          // empty with no --text: standard input
    std::optional<QString> text;  // --text
    QString sOutput;              // --output: a file, a folder, "-", or empty (speak aloud)
    QString sVoice;               // --voice, as given
    QString sLexicon;             // --lexicon; empty: the user's lexicon file, as the window reads it
    std::optional<int> rate;
    std::optional<int> pitch;
    bool bPunctuation = false;
    std::optional<int> format;     // --format N: the WAV format
    std::optional<OutputFormat::Id> outputFormat; // --format NAME
    SubtitleWriter::Format subtitles = SubtitleWriter::None;
    std::optional<int> mp3Quality; // --mp3, with the stored quality unless given
    int iJobs = 1;
    bool bChapters = false;       // --chapters: one file per chapter, and a playlist
    int iTrack = 0;               // a child run's document's place among the inputs, from 1
    bool bListVoices = false;
    bool bPrint = false;
    bool bQuiet = false;
    bool bChild = false;          // a document recorded for a parent run: progress on stdout

    // Parses the arguments (the program's name first). On a usage error returns nothing and puts
    // the message in sError; --help and --version print and set iExit.
    static std::optional<SayOptions> parse(const QStringList& asArguments, QString& sError, int& iExit);
    // The format a recording into sTarget is made in: --format NAME, else --mp3, else the
    // target's extension, else WAV.
    OutputFormat::Id formatFor(const QString& sTarget) const;
    // The arguments that make a child run record one document with the same voice and format.
    // iChildTrack: the document's place among the inputs, its track number (0: none).
    QStringList childArguments(const QString& sInput, const QString& sTarget, int iChildTrack = 0) const;
};
