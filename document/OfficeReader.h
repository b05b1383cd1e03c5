#pragma once

#include "ImportText.h"

// Word-processor documents: paragraphs and headings in order, footnotes after the body.
ImportResult readDocx(const QString& sFileName); // Office Open XML, word/document.xml
ImportResult readOdt(const QString& sFileName);  // OpenDocument, content.xml
