#!/usr/bin/env python3
"""Generates the row, change-set and table classes of the store.

Usage: gen_tables.py <tables.def> <output dir>

Reads the table definitions (app/data/tables.def) and writes tables.g.h and
tables.g.cpp into the output directory.
"""

import os
import re
import sys

KINDS = {"text": "QString", "integer": "std::int64_t", "boolean": "bool"}
BOUNDS = {"quantity": "Bound::quantity", "movement": "Bound::movement", "unit_size": "Bound::unitSize",
          "price": "Bound::price", "amount": "Bound::amount", "total": "Bound::total"}
KIND_ENUM = {"text": "ColumnKind::Text", "integer": "ColumnKind::Integer", "boolean": "ColumnKind::Boolean"}
READERS = {"text": "Text", "integer": "Integer", "boolean": "Boolean"}
MAX_COLUMNS = 31  # ColumnSet::kMaxColumns


class DefError(Exception):
    pass


class Column:
    def __init__(self, name, kind, nullable, default, since, bound=None):
        self.name = name
        self.bound = bound  # a key of BOUNDS, or None
        self.kind = kind
        self.nullable = nullable
        self.default = default  # SQL literal or None
        self.since = since

    @property
    def field(self):
        return camel(self.name)

    @property
    def cpp(self):
        t = KINDS[self.kind]
        return f"std::optional<{t}>" if self.nullable else t

    @property
    def required(self):
        return not self.nullable and self.default is None


class Table:
    def __init__(self, name, row, key, synced, since, copy_with):
        self.name = name
        self.row = row
        self.key = key
        self.synced = synced
        self.since = since
        self.copy_with = copy_with
        self.columns = []

    @property
    def camel(self):
        return pascal(self.name)

    @property
    def table_class(self):
        return self.camel + "Table"

    @property
    def companion(self):
        return None if not self.synced else self.camel + "Companion"

    @property
    def accessor(self):
        return camel(self.name)

    @property
    def meta(self):
        return "meta::" + camel(self.name)


def pascal(snake):
    return "".join(p[:1].upper() + p[1:] for p in snake.split("_"))


def camel(snake):
    p = pascal(snake)
    return p[:1].lower() + p[1:]


def sql_default(kind, raw, where):
    if raw.startswith('"'):
        if not raw.endswith('"') or len(raw) < 2 or kind != "text":
            raise DefError(f"{where}: bad text default {raw}")
        return "'" + raw[1:-1].replace("'", "''") + "'"
    if not re.fullmatch(r"-?\d+", raw) or kind == "text":
        raise DefError(f"{where}: bad default {raw}")
    if kind == "boolean" and raw not in ("0", "1"):
        raise DefError(f"{where}: a boolean default is 0 or 1")
    return raw


def parse(path):
    synced = []
    tables = []
    current = None
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            where = f"{path}:{lineno}"
            text = line.split("#", 1)[0].rstrip()
            if not text.strip():
                continue
            words = text.split()
            if not line[0].isspace():
                if words == ["synced"]:
                    current = synced
                elif words[0] == "table" and len(words) >= 3:
                    opts = dict(w.split("=", 1) if "=" in w else (w, "") for w in words[3:])
                    unknown = set(opts) - {"key", "plain", "since", "copy_with"}
                    if unknown:
                        raise DefError(f"{where}: unknown table option {sorted(unknown)}")
                    t = Table(words[1], words[2], opts.get("key", "id"), "plain" not in opts,
                              int(opts.get("since", "1")), "copy_with" in opts)
                    if t.synced:
                        t.columns.extend(synced)
                    tables.append(t)
                    current = t.columns
                else:
                    raise DefError(f"{where}: expected 'synced' or 'table <name> <Row>'")
                continue
            if current is None:
                raise DefError(f"{where}: column outside a table")
            name, kind = words[0], words[1] if len(words) > 1 else ""
            if kind not in KINDS:
                raise DefError(f"{where}: unknown kind {kind!r}")
            nullable, default, since, bound = False, None, 1, None
            for w in words[2:]:
                if w == "null":
                    nullable = True
                elif w.startswith("default="):
                    default = sql_default(kind, w[len("default="):], where)
                elif w.startswith("since="):
                    since = int(w[len("since="):])
                elif w.startswith("bound="):
                    bound = w[len("bound="):]
                    if bound not in BOUNDS or kind != "integer":
                        raise DefError(f"{where}: bad bound {w!r} (an integer column takes one of {sorted(BOUNDS)})")
                else:
                    raise DefError(f"{where}: unknown column option {w!r}")
            current.append(Column(name, kind, nullable, default, since, bound))
    for t in tables:
        names = [c.name for c in t.columns]
        if len(set(names)) != len(names):
            raise DefError(f"{t.name}: a column is declared twice")
        if t.key not in names:
            raise DefError(f"{t.name}: no key column {t.key}")
        if len(t.columns) > MAX_COLUMNS:
            raise DefError(f"{t.name}: more than {MAX_COLUMNS} columns")
    return tables


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def gen_header(tables):
    o = []
    w = o.append
    w("// Generated by tools/gen_tables.py from app/data/tables.def. Do not edit.")
    w("#pragma once")
    w("")
    w('#include "data/sql.h"')
    w("")
    w("#include <QString>")
    w("")
    w("#include <array>")
    w("#include <cstdint>")
    w("#include <functional>")
    w("#include <optional>")
    w("#include <vector>")
    w("")
    w("namespace tavo {")
    w("")
    w("namespace meta {")
    for t in tables:
        w(f"extern const TableMeta {camel(t.name)};")
    w("/// Every table in creation order.")
    w(f"extern const std::array<const TableMeta*, {len(tables)}> allTables;")
    w("}  // namespace meta")
    w("")
    for t in tables:
        gen_table_header(t, w)
    w("/// The table objects of one database object, one accessor per table.")
    w("class Tables {")
    w("public:")
    w("    explicit Tables(const void* database);")
    for t in tables:
        w(f"    const {t.table_class}& {t.accessor}() const {{ return {t.accessor}_; }}")
    w("")
    w("    /// Every table in creation order.")
    w("    std::vector<const TableBase*> allTables() const;")
    w("    /// Calls f with each table object, by its own class, in creation order.")
    w("    template <class F>")
    w("    void forEachTable(F&& f) const {")
    for t in tables:
        w(f"        f({t.accessor}_);")
    w("    }")
    w("")
    w("private:")
    for t in tables:
        w(f"    {t.table_class} {t.accessor}_;")
    w("};")
    w("")
    w("/// The generated base of TavoDb: its table objects, bound to it.")
    w("class TavoDbBase : public Tables {")
    w("protected:")
    w("    TavoDbBase() : Tables(this) {}")
    w("};")
    w("")
    w("}  // namespace tavo")
    w("")
    for t in tables:
        w(f"template <> struct std::hash<tavo::{t.row}> {{")
        w(f"    size_t operator()(const tavo::{t.row}& r) const noexcept {{ return tavo::qHash(r); }}")
        w("};")
    return "\n".join(o) + "\n"


def gen_table_header(t, w):
    n = len(t.columns)
    # Row
    w(f"/// One row of {t.name}.")
    w(f"struct {t.row} {{")
    for c in t.columns:
        init = " = {}"
        if not c.nullable and c.kind == "integer":
            init = " = 0"
        elif not c.nullable and c.kind == "boolean":
            init = " = false"
        w(f"    {c.cpp} {c.field}{init};")
    w("")
    w(f'    /// "{t.row}(field: value, ...)" with texts unquoted and null for a missing value.')
    w("    QString toString() const;")
    w("    /// A JSON object with one member per field, in column order.")
    w("    QString toJson() const;")
    w("    /// Every column of the row, by SQL name, in column order.")
    w("    ColumnMap toColumns() const;")
    w("    void writeTo(ColumnSet& out) const;")
    w("    /// As writeTo, moving the values out: an insert of a temporary copies no text.")
    w("    void moveTo(ColumnSet& out) &&;")
    w(f"    bool operator==(const {t.row}&) const = default;")
    w("};")
    w(f"size_t qHash(const {t.row}& row, size_t seed = 0);")
    w("")
    # Companion
    if t.companion:
        cc = t.companion
        w(f"/// A change set of {t.name}: each field absent or present.")
        w(f"struct {cc} {{")
        for c in t.columns:
            w(f"    Value<{c.cpp}> {c.field} = {{}};")
        w("    Value<std::int64_t> rowid = {};")
        w("")
        w("    /// The arguments of insert(): required fields are Required<> and must be given.")
        w("    struct Insert {")
        for c in t.columns:
            if c.required:
                w(f"        Required<{c.cpp}> {c.field};")
            else:
                w(f"        Value<{c.cpp}> {c.field} = {{}};")
        w("        Value<std::int64_t> rowid = {};")
        w("    };")
        w(f"    /// The insert constructor: {cc}::insert({{.{t.columns[0].field} = ..., ...}}).")
        w(f"    static {cc} insert(Insert a);")
        if t.copy_with:
            w("")
            w("    /// The arguments of copyWith(): a given field (a value or absent) replaces it.")
            w("    struct Changes {")
            for c in t.columns:
                w(f"        std::optional<Value<{c.cpp}>> {c.field} = {{}};")
            w("        std::optional<Value<std::int64_t>> rowid = {};")
            w("    };")
            w(f"    {cc} copyWith(const Changes& changes) const;")
        w("")
        w(f'    /// "{cc}(field: Value(x), other: absent, ..., rowid: ...)".')
        w("    QString toString() const;")
        w("    /// The present fields by SQL name, in column order, rowid last.")
        w("    ColumnMap toColumns() const;")
        w("    void writeTo(ColumnSet& out) const;")
        w("    /// As writeTo, moving the present values out.")
        w("    void moveTo(ColumnSet& out) &&;")
        w(f"    bool operator==(const {cc}&) const = default;")
        w("};")
        w("")
    # Table
    w(f"/// The table object of {t.name}.")
    w(f"class {t.table_class} : public TableBase {{")
    w("public:")
    w(f"    using Row = {t.row};")
    w(f"    using Companion = {t.companion or 'NoCompanion'};")
    w(f"    static constexpr int kColumnCount = {n};")
    w("")
    w(f"    explicit {t.table_class}(const void* database, const QString& alias = {{}});")
    w("    /// A new table object of this table on the same database under another name.")
    w(f"    {t.table_class} alias(const QString& name) const {{ return {t.table_class}(database(), name); }}")
    w("    /// The row reader: values by label (prefix.column with a prefix).")
    w(f"    {t.row} read(const ResultRow& row, const QString& prefix = {{}}) const;")
    w("    /// A row from one value pointer per column, in column order (nullptr = missing).")
    w(f"    static {t.row} fromValues(const SqlValue* const* values);")
    w("    using TableBase::check;")
    if t.companion:
        w(f"    std::vector<IntegrityFailure> check(const {t.companion}& c, bool isInsert) const;")
    w(f"    std::vector<IntegrityFailure> check(const {t.row}& r, bool isInsert) const;")
    w("")
    for c in t.columns:
        w(f"    Column<{KINDS[c.kind]}> {c.field};")
    w("};")
    w("")


def gen_source(tables):
    o = []
    w = o.append
    w("// Generated by tools/gen_tables.py from app/data/tables.def. Do not edit.")
    w('#include "data/tables.g.h"')
    w("")
    w("namespace tavo {")
    w("")
    w("namespace meta {")
    w("namespace {")
    for t in tables:
        w(f"const ColumnMeta {camel(t.name)}Columns[] = {{")
        for c in t.columns:
            d = c_string(c.default) if c.default is not None else "nullptr"
            w(f"    {{{c_string(c.name)}, {c_string(c.field)}, {KIND_ENUM[c.kind]}, "
              f"{'true' if c.nullable else 'false'}, {d}, {c.since}, {BOUNDS.get(c.bound, 'Bound::none')}}},")
        w("};")
    w("}  // namespace")
    for t in tables:
        key = [c.name for c in t.columns].index(t.key)
        comp = c_string(t.companion) if t.companion else "nullptr"
        w(f"const TableMeta {camel(t.name)}{{{c_string(t.name)}, {c_string(t.row)}, {comp}, "
          f"{camel(t.name)}Columns, {len(t.columns)}, {key}, {'true' if t.synced else 'false'}, {t.since}}};")
    w(f"const std::array<const TableMeta*, {len(tables)}> allTables{{")
    for t in tables:
        w(f"    &{camel(t.name)},")
    w("};")
    w("}  // namespace meta")
    w("")
    for t in tables:
        gen_table_source(t, w)
    # Tables
    w("Tables::Tables(const void* database)")
    inits = [f"{t.accessor}_(database)" for t in tables]
    w("    : " + ",\n      ".join(inits) + " {}")
    w("")
    w("std::vector<const TableBase*> Tables::allTables() const {")
    w("    return {" + ", ".join(f"&{t.accessor}_" for t in tables) + "};")
    w("}")
    w("")
    w("}  // namespace tavo")
    return "\n".join(o) + "\n"


def gen_table_source(t, w):
    n = len(t.columns)
    m = t.meta
    # Row
    w(f"QString {t.row}::toString() const {{")
    parts = " + \", \" + ".join(f'"{c.field}: " + ::tavo::detail::plainText({c.field})' for c in t.columns)
    w(f'    return QStringLiteral("{t.row}(") + {parts} + ")";')
    w("}")
    w("")
    w(f"QString {t.row}::toJson() const {{")
    parts = " + \",\" + ".join(f'"\\"{c.field}\\":" + ::tavo::detail::jsonText({c.field})' for c in t.columns)
    w(f'    return QStringLiteral("{{") + {parts} + "}}";')
    w("}")
    w("")
    w(f"void {t.row}::writeTo(ColumnSet& out) const {{")
    for i, c in enumerate(t.columns):
        w(f"    out.put({i}, SqlValue({c.field}));")
    w("}")
    w("")
    w(f"void {t.row}::moveTo(ColumnSet& out) && {{")
    for i, c in enumerate(t.columns):
        w(f"    out.put({i}, SqlValue(std::move({c.field})));")
    w("}")
    w("")
    w(f"ColumnMap {t.row}::toColumns() const {{")
    w("    ColumnSet s;")
    w("    writeTo(s);")
    w(f"    return columnMap({m}, s);")
    w("}")
    w("")
    w(f"size_t qHash(const {t.row}& row, size_t seed) {{")
    w("    size_t h = seed;")
    for c in t.columns:
        w(f"    h = ::tavo::detail::hashField(h, row.{c.field});")
    w("    return h;")
    w("}")
    w("")
    # Companion
    if t.companion:
        cc = t.companion
        w(f"{cc} {cc}::insert(Insert a) {{")
        w(f"    {cc} c;")
        for c in t.columns:
            if c.required:
                w(f"    c.{c.field} = std::move(a.{c.field}).take();")
            else:
                w(f"    c.{c.field} = std::move(a.{c.field});")
        w("    c.rowid = a.rowid;")
        w("    return c;")
        w("}")
        w("")
        if t.copy_with:
            w(f"{cc} {cc}::copyWith(const Changes& changes) const {{")
            w(f"    {cc} c = *this;")
            for c in t.columns + [Column("rowid", "integer", False, None, 1)]:
                f = c.field
                w(f"    if (changes.{f}) c.{f} = *changes.{f};")
            w("    return c;")
            w("}")
            w("")
        w(f"QString {cc}::toString() const {{")
        parts = " + \", \" + ".join(f'"{c.field}: " + ::tavo::detail::plainText({c.field})' for c in t.columns)
        w(f'    return QStringLiteral("{cc}(") + {parts} + ", rowid: " + ::tavo::detail::plainText(rowid) + ")";')
        w("}")
        w("")
        w(f"void {cc}::writeTo(ColumnSet& out) const {{")
        for i, c in enumerate(t.columns):
            w(f"    if ({c.field}.present()) out.put({i}, SqlValue({c.field}.get()));")
        w(f"    if (rowid.present()) out.put({n}, SqlValue(rowid.get()));")
        w("}")
        w("")
        w(f"void {cc}::moveTo(ColumnSet& out) && {{")
        for i, c in enumerate(t.columns):
            w(f"    if ({c.field}.present()) out.put({i}, SqlValue(std::move({c.field}).take()));")
        w(f"    if (rowid.present()) out.put({n}, SqlValue(rowid.get()));")
        w("}")
        w("")
        w(f"ColumnMap {cc}::toColumns() const {{")
        w("    ColumnSet s;")
        w("    writeTo(s);")
        w(f"    return columnMap({m}, s);")
        w("}")
        w("")
    # Table
    w(f"{t.table_class}::{t.table_class}(const void* database, const QString& alias)")
    inits = [f"TableBase({m}, database, alias)"]
    for i, c in enumerate(t.columns):
        inits.append(f"{c.field}(aliasedName(), {m}.columns[{i}], {i})")
    w("    : " + ",\n      ".join(inits) + " {}")
    w("")
    w(f"{t.row} {t.table_class}::read(const ResultRow& row, const QString& prefix) const {{")
    w(f"    const SqlValue* values[{n}];")
    w(f"    ::tavo::detail::findColumns(row, {m}, prefix, values);")
    w("    return fromValues(values);")
    w("}")
    w("")
    w(f"{t.row} {t.table_class}::fromValues(const SqlValue* const* values) {{")
    w(f"    {t.row} r;")
    for i, c in enumerate(t.columns):
        reader = ("readOpt" if c.nullable else "read") + READERS[c.kind]
        w(f"    r.{c.field} = ::tavo::detail::{reader}(values[{i}], {m}, {i});")
    w("    return r;")
    w("}")
    w("")
    if t.companion:
        w(f"std::vector<IntegrityFailure> {t.table_class}::check(const {t.companion}& c, bool isInsert) const {{")
        w("    ColumnSet s;")
        w("    c.writeTo(s);")
        w("    return check(s, isInsert);")
        w("}")
        w("")
    w(f"std::vector<IntegrityFailure> {t.table_class}::check(const {t.row}& r, bool isInsert) const {{")
    w("    ColumnSet s;")
    w("    r.writeTo(s);")
    w("    return check(s, isInsert);")
    w("}")
    w("")


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        tables = parse(argv[1])
    except DefError as e:
        print(f"gen_tables: {e}", file=sys.stderr)
        return 1
    os.makedirs(argv[2], exist_ok=True)
    write(os.path.join(argv[2], "tables.g.h"), gen_header(tables))
    write(os.path.join(argv[2], "tables.g.cpp"), gen_source(tables))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
