#pragma once

#include "ImportText.h"

// An EPUB book: the parts its package's spine lists, in order, each chapter a section of its own.
ImportResult readEpub(const QString& sFileName);
