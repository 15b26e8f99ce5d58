#!/usr/bin/env python3
"""Splits a target's sources into unity batches that never put two files declaring the same
file-local name together.

    unity_groups.py <batch size> <source>...   prints "<group> <source>" lines for CMake
    unity_groups.py --check <batch size> <source>...   exits 1 and lists the clashes the batches
                                                        made at configure time would now have

A unity batch compiles its files as one translation unit, so two files that each declare, say,
`Bytes()` in an anonymous namespace would redefine it, and a `static` helper could silently pick up
another file's overload. The scan below is deliberately generous: a name it takes for file-local
only costs a smaller batch.
"""
import os
import re
import sys

_DEFINE = re.compile(r'^\s*#\s*(define|undef)\s+(\w+)', re.M)
_ALIAS = re.compile(r'(?:using\s+(\w+)\s*=|namespace\s+(\w+)\s*=)\s*(.*)', re.S)
_TYPE = re.compile(r'(?:template\s*<.*?>\s*)?(?:class|struct|union|enum(?:\s+class|\s+struct)?)\s+'
                   r'(?:\[\[[^\]]*\]\]\s*)?(\w+)', re.S)
_NOT_A_NAME = {'operator', 'const', 'constexpr', 'static', 'inline', 'return', 'sizeof', 'decltype',
               'alignas', 'noexcept', 'override', 'final'}
_MACRO_CALL = re.compile(r'(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|INSTANTIATE_\w+|REGISTER_\w+|'
                         r'GTEST_\w+|MATCHER\w*|ACTION\w*)\s*\(')


def _strip(src):
    src = re.sub(r'R"(\w*)\(.*?\)\1"', '""', src, flags=re.S)
    out, i, n = [], 0, len(src)
    while i < n:
        c = src[i]
        if src.startswith('//', i):
            j = src.find('\n', i)
            i = n if j < 0 else j
        elif src.startswith('/*', i):
            j = src.find('*/', i + 2)
            i = n if j < 0 else j + 2
            out.append(' ')
        elif c in '"\'':
            j = i + 1
            while j < n and src[j] != c and src[j] != '\n':
                j += 2 if src[j] == '\\' else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def _declared_name(text):
    """The name a namespace-scope declaration introduces, or None for a function call macro."""
    text = text.strip()
    if not text or _MACRO_CALL.match(text) or text.startswith(('extern ', 'friend ')):
        return None
    if text.startswith('using namespace') or text.startswith('#'):
        return None
    m = re.fullmatch(r'using\s+((?:\w+\s*::\s*)+)(\w+)\s*;?', text)
    if m:  # a using-declaration repeated word for word is harmless too
        return m.group(2) + '=using ' + re.sub(r'\s+', '', m.group(1)) + m.group(2)
    m = _ALIAS.match(text)
    if m:  # identical aliases may meet in one batch
        return (m.group(1) or m.group(2)) + '=' + ' '.join(m.group(3).split())
    m = _TYPE.match(text)
    if m:
        return m.group(1)
    head = text.split('=', 1)[0]
    m = re.search(r'(~?\w+)\s*\(', head)
    if m and m.group(1) not in _NOT_A_NAME:
        return m.group(1)
    m = re.search(r'(\w+)\s*(?:\[[^\]]*\]\s*)*(?:\{|$)', head.strip())
    return m.group(1) if m and m.group(1) not in _NOT_A_NAME else None


def file_local_names(path):
    """Names a file declares with internal linkage (anything in an anonymous namespace, `static`
    and `const` namespace-scope entities, aliases, types, macros)."""
    with open(path, encoding='utf-8', errors='replace') as f:
        raw = f.read()
    # A macro the file undefines again after its last definition (an X-macro table's row macro) only
    # meets another file's macro of that name that stays defined.
    last = {}
    for kind, name in _DEFINE.findall(raw):
        if kind == 'define' or name in last:
            last[name] = kind
    names = {name if kind == 'define' else name + '=#undef' for name, kind in last.items()}
    src = _strip(re.sub(r'^\s*#.*(?:\\\n.*)*$', '', raw, flags=re.M))
    # A stack of scopes: 'anon', 'named' (a named namespace or the file itself) or 'other'.
    stack, start, i = ['named'], 0, 0
    while i < len(src):
        c = src[i]
        if c == '{':
            head = src[start:i]
            hs = head.strip()
            if stack[-1] == 'other':
                stack.append('other')
            elif re.fullmatch(r'(?:inline\s+)?namespace', hs):
                stack.append('anon')
            elif re.fullmatch(r'(?:inline\s+)?namespace\s+[\w:]+', hs) or re.fullmatch(r'extern\s*""', hs):
                stack.append('named')
            else:
                _add(names, head, stack[-1], True)
                stack.append('other')
            start = i + 1
        elif c == '}':
            if len(stack) > 1:
                stack.pop()
            start = i + 1
        elif c == ';' and stack[-1] != 'other':
            _add(names, src[start:i], stack[-1], False)
            start = i + 1
        i += 1
    return names


def _add(names, text, scope, body):
    text = ' '.join(text.split())
    if not text:
        return
    if not body and _TYPE.fullmatch(text):  # a forward declaration
        return
    if scope == 'named':
        local = (text.startswith(('static ', 'constexpr ', 'const ', 'using ', 'namespace ', 'typedef '))
                 or _TYPE.match(text) is not None)
        if not local or '::' in text.split('(')[0].split('=')[0].split()[-1]:
            return
    name = _declared_name(text)
    if name:
        names.add(name)


def _clash(names, mine):
    """The first name of `mine` that `names` (both from file_local_names) declares otherwise: an
    alias meets an identical alias without harm, anything else of the same name clashes."""
    have = {}
    for entry in names:
        have.setdefault(entry.split('=', 1)[0], set()).add(entry)
    for entry in sorted(mine):
        others = have.get(entry.split('=', 1)[0], set())
        if others - {entry} or (others and '=' not in entry):
            return entry.split('=', 1)[0]
    return None


def groups(batch, sources):
    """(group name, source) pairs. A batch never mixes folders: a static library's object then
    holds one area's files only, so a program links no more of another area than it did without
    batches (a file that registers something at start-up stays out of programs that never use it)."""
    placed = {}  # folder -> [(names, files)]
    result = []
    for path in sources:
        folder = os.path.basename(os.path.dirname(os.path.abspath(path)))
        batches = placed.setdefault(folder, [])
        mine = file_local_names(path)
        for index, (names, files) in enumerate(batches):
            if len(files) < batch and _clash(names, mine) is None:
                names |= mine
                files.append(path)
                result.append((f'{folder}_{index}', path))
                break
        else:
            batches.append((set(mine), [path]))
            result.append((f'{folder}_{len(batches) - 1}', path))
    return result


def main(argv):
    check = argv[:1] == ['--check']
    if check:
        argv = argv[1:]
    batch, sources = int(argv[0]), argv[1:]
    if not check:
        for index, path in groups(batch, sources):
            print(f'{index} {path}')
        return 0
    # --check: every source is named "<group>=<path>" as configured; report names two files of one
    # group share now.
    by_group = {}
    for item in sources:
        g, path = item.split('=', 1)
        by_group.setdefault(g, []).append(path)
    bad = 0
    for g, files in sorted(by_group.items()):
        seen = []  # (path, names)
        for path in files:
            mine = file_local_names(path)
            for other, names in seen:
                name = _clash(names, mine)
                if name is not None:
                    print(f'unity batch {g}: {path} and {other} both declare {name}; re-run cmake to rebatch')
                    bad = 1
            seen.append((path, mine))
    return bad


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
