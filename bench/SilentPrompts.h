#pragma once

#include "modPrompt.h"

#include <cstdio>

// Answers every prompt without a person: a benchmark must not stop on a question. Messages are
// printed, so that a failure still shows.
class SilentPrompts : public Prompt::Answerer
{
public:
    QMessageBox::StandardButton answerMessage(const Prompt::MessageRequest& request) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(request.text));
        return QMessageBox::Ok;
    }
    QStringList answerFile(const Prompt::FileRequest&) override { return {}; }
};
