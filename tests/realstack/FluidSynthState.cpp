/*
 * Turns the reader's "WHAT = VALUE" lines into a sorted map, then compares two such maps key by
 * key or lists one map for a log.
 */
#include "FluidSynthState.h"

#include <QSet>

namespace realstack {

namespace {

QString valueIn(const QMap<QString, QString>& values, const QString& what)
{
    if (const auto found = values.constFind(what); found != values.cend())
        return *found;
    // A key one state lacks counts as silent for key entries and as unchanged for others, so a
    // missing line differs from any present value.
    return what.contains(QStringLiteral(", key ")) ? QStringLiteral("no voice") : QStringLiteral("as at start");
}

}  // namespace

FluidSynthState FluidSynthState::of(const QStringList& lines)
{
    FluidSynthState state;
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(QStringLiteral(" = "));
        // Lines lacking " = ", or starting with it, are skipped; a repeated WHAT keeps its last
        // value.
        if (equals > 0)
            state.values_.insert(line.left(equals), line.mid(equals + 3));
    }
    return state;
}

QString FluidSynthState::differences(const FluidSynthState& other) const
{
    QSet<QString> whats(values_.keyBegin(), values_.keyEnd());
    // Keys of both states, sorted, give a stable order and catch entries only one side has.
    whats.unite(QSet<QString>(other.values_.keyBegin(), other.values_.keyEnd()));
    QStringList sorted(whats.begin(), whats.end());
    sorted.sort();
    QStringList differ;
    for (const QString& what : sorted) {
        const QString mine = valueIn(values_, what);
        const QString theirs = valueIn(other.values_, what);
        if (mine != theirs)
            differ.append(QStringLiteral("%1: %2 / %3").arg(what, mine, theirs));
    }
    return differ.join(QStringLiteral("; "));
}

QString FluidSynthState::describe() const
{
    QStringList lines;
    for (auto each = values_.cbegin(); each != values_.cend(); ++each)
        lines.append(QStringLiteral("%1 = %2").arg(each.key(), each.value()));
    return lines.isEmpty() ? QStringLiteral("as at start") : lines.join(QStringLiteral("; "));
}

}  // namespace realstack
