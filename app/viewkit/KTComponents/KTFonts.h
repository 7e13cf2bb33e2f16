#pragma once
// The fonts of the view kit. Text is set in Metropolis, which ships with the program and is
// registered at start; where a face is missing the system font of the same size and weight stands in
// (one log line the first time). Sizes are device-independent pixels, never points.

#include <QFont>
#include <QString>
#include <QStringList>

// Metropolis at the given weight (QFont::Bold, DemiBold or Medium; the faces named "Metropolis-Bold",
// "Metropolis-SemiBold" and "Metropolis-Medium"), else the system font of that weight.
QFont metropolisFont(QFont::Weight weight, int size);

// Code, port and diagnostic text: JetBrains Mono at the given weight, else the system's monospaced
// font (one log line the first time).
QFont monospacedSystemFont(int size, QFont::Weight weight);

// Registers the Metropolis faces found in the first of these folders that holds any: next to the
// program (../share/velmora-rezerud/fonts) and in the build tree. Returns whether Metropolis is
// registered afterwards; calling it again registers nothing twice.
bool registerMetropolisFonts();
bool registerMetropolisFonts(const QStringList& folders);
QStringList metropolisFontFolders();
