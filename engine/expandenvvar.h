// Expansion of one environment reference "${NAME}" in a configured path.
#ifndef WUX_ENGINE_EXPANDENVVAR_H
#define WUX_ENGINE_EXPANDENVVAR_H

#include <QString>

// Replaces the span from the first "${" to the last "}" of path (one greedy
// match) by the value of the environment variable named inside it; every
// occurrence of that span is replaced. An unset variable gives an empty value;
// a path without a reference is left unchanged. Only this one expansion is
// made: the inserted value is never expanded again.
void expandEnvVar(QString& path);

#endif
