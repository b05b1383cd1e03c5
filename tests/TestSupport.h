#pragma once

#include "modPrompt.h"

#include <QList>
#include <QQueue>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Points the settings store at a fresh, empty folder for as long as it lives.
class ScopedConfigHome
{
public:
    ScopedConfigHome() : m_old(qgetenv("XDG_CONFIG_HOME")) { qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8()); }
    ~ScopedConfigHome() { qputenv("XDG_CONFIG_HOME", m_old); }
    QString path() const { return m_dir.path(); }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("Parlavox/Parlavox.conf")); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// Answers message boxes and file dialogs from queues filled by the test, and records what was asked.
// An unexpected message box is answered with its default button (or Ok); an unexpected file dialog
// is cancelled.
class ScriptedPrompts : public Prompt::Answerer
{
public:
    ScriptedPrompts() { Prompt::setAnswerer(this); }
    ~ScriptedPrompts() override { Prompt::setAnswerer(nullptr); }

    QQueue<QMessageBox::StandardButton> messageAnswers;
    QQueue<QStringList> fileAnswers;
    QList<Prompt::MessageRequest> messages;
    QList<Prompt::FileRequest> files;
    // Runs while a message box would be open (for example to look at the window behind it).
    std::function<void(const Prompt::MessageRequest&)> onMessage;

    QMessageBox::StandardButton answerMessage(const Prompt::MessageRequest& request) override
    {
        messages << request;
        if (onMessage)
            onMessage(request);
        if (!messageAnswers.isEmpty())
            return messageAnswers.dequeue();
        return request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
    }

    QStringList answerFile(const Prompt::FileRequest& request) override
    {
        files << request;
        return fileAnswers.isEmpty() ? QStringList() : fileAnswers.dequeue();
    }
};
