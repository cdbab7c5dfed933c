"""The names a source declares at namespace scope, read from its text, for cmake/unity_compile.py.

Two sources joined into one unity file clash when one gives internal linkage (an anonymous
namespace, static, a const variable) to a name the other also declares at namespace scope, or
when one defines a macro the other uses. Cutting a unity file before such a source spares the
compiler a failed attempt at the whole; a clash this reading misses is still found by the compiler.
It reads no header and knows nothing of scopes below a namespace, so it errs on the side of a cut.
"""

import hashlib
import json
import os
import re
import subprocess

TOKEN = re.compile(r'''
    (?P<raw>R"(?P<delim>[^(\s]{0,16})\((?:.|\n)*?\)(?P=delim)")
  | (?P<str>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<chr>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<lcom>//[^\n]*)
  | (?P<bcom>/\*(?:.|\n)*?\*/)
  | (?P<num>\.?\d(?:[eEpP][+-]|[\w.'])*)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<op>::|>>|[^\s\w])
''', re.X)
DEFINE = re.compile(r'^\s*#\s*define\s+([A-Za-z_]\w*)')
MACRO_USE = re.compile(r'[A-Z][A-Z0-9_]*')
KEYWORDS = set('''alignas alignof asm auto bool break case catch char char8_t char16_t char32_t class
concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype
default delete do double dynamic_cast else enum explicit export extern false float for friend goto if
inline int long mutable namespace new noexcept nullptr operator private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch
template this thread_local throw true try typedef typeid typename union unsigned using virtual void
volatile wchar_t while __attribute__'''.split())
SKIPPED_CALLS = {'decltype', 'alignas', '__attribute__', 'noexcept', 'sizeof', 'alignof'}


class Names:
    def __init__(self):
        self.internal = set()  # names with internal linkage at namespace scope
        self.external = set()  # other names declared at namespace scope
        self.macros = set()    # macros the source defines
        self.ids = set()       # every identifier the source uses
        self.directive = False  # a using-directive at namespace scope: other namespaces' names meet

    def bare(self):
        strip = lambda names: {n.rsplit('::', 1)[-1] for n in names}
        return strip(self.internal), strip(self.external)


def tokens(text, names):
    lines, continued = [], False
    for line in text.split('\n'):
        if continued or line.lstrip().startswith('#'):
            m = None if continued else DEFINE.match(line)
            if m:
                names.macros.add(m.group(1))
            continued = line.endswith('\\')
            lines.append('')
        else:
            lines.append(line)
    out = []
    for m in TOKEN.finditer('\n'.join(lines)):
        kind = m.lastgroup
        if kind in ('lcom', 'bcom'):
            continue
        if kind in ('raw', 'str', 'chr'):
            out.append(('lit', '""'))
        else:
            out.append((kind if kind in ('id', 'num') else 'op', m.group()))
    return out


def skip_template_head(vals, i):
    """The index after "template <...>" heads starting at i."""
    while i < len(vals) and vals[i] == 'template':
        i += 1
        depth = 0
        while i < len(vals):
            depth += {'<': 1, '>': -1, '>>': -2}.get(vals[i], 0)
            i += 1
            if depth <= 0:
                break
    return i


def declared(stmt):
    """(name, linkage) of a declaration at namespace scope, linkage 'internal', 'external' or
    'using' (a using-declaration, which may be repeated); (None, None) when it declares nothing
    that could clash."""
    kinds = [k for k, _ in stmt]
    vals = [v for _, v in stmt]
    i = skip_template_head(vals, 0)
    kinds, vals = kinds[i:], vals[i:]
    if len(vals) < 2 or vals[0] in ('static_assert', 'friend'):
        return None, None
    if vals[0] == 'using':
        if vals[1] == 'namespace':
            return None, 'directive'
        if len(vals) > 2 and vals[2] == '=':
            return vals[1], 'external'
        ids = [v for k, v in zip(kinds, vals) if k == 'id']
        return (ids[-1] if ids else None), 'using'
    if vals[0] == 'typedef':
        ids = [v for k, v in zip(kinds, vals) if k == 'id' and v not in KEYWORDS]
        return (ids[-1] if ids else None), 'external'
    for j, v in enumerate(vals[:4]):
        if v in ('struct', 'class', 'union', 'enum'):
            k = j + 1
            while k < len(vals) and vals[k] in ('class', 'struct'):
                k += 1
            if (k + 1 < len(vals) and kinds[k] == 'id' and vals[k] not in KEYWORDS
                    and vals[k + 1] in ('{', ';', ':', 'final')):
                return vals[k], 'external'
            break
    static = 'static' in vals
    depth = 0
    j = 0
    while j < len(vals):
        v = vals[j]
        prev_id = vals[j - 1] if j > 0 and kinds[j - 1] == 'id' else None
        if v == '<' and prev_id:
            depth += 1
        elif v in ('>', '>>') and depth > 0:
            depth = max(0, depth - (2 if v == '>>' else 1))
        elif depth == 0 and v == '[' and j + 1 < len(vals) and vals[j + 1] == '[':
            while j + 1 < len(vals) and not (vals[j] == ']' and vals[j + 1] == ']'):
                j += 1  # an attribute
        elif depth == 0 and v == '(' and prev_id in SKIPPED_CALLS:
            parens = 0
            while j < len(vals):
                parens += {'(': 1, ')': -1}.get(vals[j], 0)
                if parens == 0:
                    break
                j += 1
        elif depth == 0 and v in ('(', '=', '[', ';', '{'):
            if not prev_id or prev_id in KEYWORDS or (j >= 2 and vals[j - 2] == '::'):
                return None, None  # a member defined out of its class, an operator
            if v == '(' and j == 1 and MACRO_USE.fullmatch(prev_id):
                return None, None  # a macro's use at namespace scope (TEST, TEST_F)
            specs = vals[:j - 1]
            const_var = (v != '(' and ('const' in specs or 'constexpr' in specs)
                         and 'extern' not in specs and 'inline' not in specs)
            return prev_id, 'internal' if static or const_var else 'external'
        j += 1
    return None, None


def more_declarators(stmt):
    """The names of a variable declaration that declares several ("constexpr int kA = 1, kB = 2;"),
    which share the linkage of the one declared() finds."""
    vals = [v for _, v in stmt]
    kinds = [k for k, _ in stmt]
    i = skip_template_head(vals, 0)
    out = []
    depth = 0
    angle = 0
    first = True
    for j in range(i, len(vals)):
        v = vals[j]
        if v in ('(', '[', '{'):
            if first and depth == 0 and angle == 0 and v == '(':
                return []  # a function's declaration
            depth += 1
        elif v in (')', ']', '}'):
            depth -= 1
        elif v == '<' and j > 0 and kinds[j - 1] == 'id' and depth == 0:
            angle += 1
        elif v in ('>', '>>') and angle > 0 and depth == 0:
            angle = max(0, angle - (2 if v == '>>' else 1))
        elif v == '=' and depth == 0 and angle == 0:
            first = False
        elif v == ',' and depth == 0 and angle == 0:
            if first and kinds[j - 1] == 'id' and vals[j - 1] not in KEYWORDS:
                out.append(vals[j - 1])
            first = False
            k = j + 1
            while k < len(vals) and vals[k] in ('*', '&', '&&', 'const'):
                k += 1
            if (k + 1 < len(vals) and kinds[k] == 'id' and vals[k] not in KEYWORDS
                    and vals[k + 1] in ('=', ',', ';', '[', '{')):
                out.append(vals[k])
    return out


def scan(text):
    names = Names()
    toks = tokens(text, names)
    names.ids = {v for k, v in toks if k == 'id'}
    # Open braces: 'ns' (a named namespace, extern "C"), 'anon', 'enum' (unscoped), 'other';
    # beside them the names of the namespaces, which qualify the names declared in them.
    stack = []
    path = []
    stmt = []

    def at_namespace_scope():
        return all(s in ('ns', 'anon') for s in stack)

    def add(name, linkage):
        if linkage == 'directive':
            names.directive = True
        if not name:
            return
        name = '::'.join([p for p in path if p] + [name])
        if linkage != 'using' and ('anon' in stack or linkage == 'internal'):
            names.internal.add(name)
        else:
            names.external.add(name)

    def push(kind, name=''):
        stack.append(kind)
        path.append(name)

    def pop():
        if stack:
            stack.pop()
            path.pop()

    i = 0
    while i < len(toks):
        kind, v = toks[i]
        i += 1
        if not at_namespace_scope():
            if v == '{':
                push('other')
            elif v == '}':
                pop()
                stmt = []
            elif stack[-1] == 'enum' and kind == 'id' and toks[i - 2][1] in ('{', ','):
                add(v, 'external')  # an enumerator of an unscoped enumeration
            continue
        if v == 'namespace' and [x for _, x in stmt] in ([], ['inline']):
            j = i
            while j < len(toks) and toks[j][1] not in ('{', ';', '='):
                j += 1
            head = ''.join(x for _, x in toks[i:j])
            if j < len(toks) and toks[j][1] == '{':
                push('ns' if head else 'anon', head)
            else:  # an alias, which may be repeated
                if i < len(toks) and toks[i][0] == 'id':
                    add(toks[i][1], 'using')
                while j < len(toks) and toks[j][1] != ';':
                    j += 1
            stmt = []
            i = j + 1
        elif v == '}':
            pop()
            stmt = []
        elif v == ';':
            name, linkage = declared(stmt + [('op', ';')])
            add(name, linkage)
            if name and linkage in ('internal', 'external'):
                for more in more_declarators(stmt + [('op', ';')]):
                    add(more, linkage)
            stmt = []
        elif v == '{':
            vals = [x for _, x in stmt]
            if vals in (['extern', '""'], ['extern']):
                push('ns')
            else:
                add(*declared(stmt + [('op', '{')]))
                scoped = 'class' in vals[:3] or 'struct' in vals[:3]
                push('enum' if 'enum' in vals[:3] and not scoped else 'other')
            stmt = []
        else:
            stmt.append((kind, v))
    return names


def shared(a, b):
    """The names that make source b, joined after source a, clash with it. Names are compared with
    their namespaces, but without them where a using-directive brings other namespaces' names in."""
    if a.directive or b.directive:
        (ai, ae), (bi, be) = a.bare(), b.bare()
    else:
        (ai, ae), (bi, be) = (a.internal, a.external), (b.internal, b.external)
    return sorted(bi & (ai | ae) | ai & be) + sorted("macro " + m for m in a.macros & b.ids)


def clash(a, b):
    return bool(shared(a, b))


def cache_folder():
    """The folder under the compiler cache's where the unity launcher keeps what it learnt."""
    folder = os.environ.get("CCACHE_DIR")
    if not folder:
        try:
            folder = subprocess.run(["ccache", "-k", "cache_dir"], capture_output=True, text=True).stdout.strip()
        except OSError:
            folder = ""
    if not folder:
        folder = os.path.join(os.path.expanduser("~"), ".cache", "mizar")
    return os.path.join(folder, "mizar-unity")


_names_folder = None


def _names_cache():
    """The cache of what scan() read, keyed by the text and by this reader's own text."""
    global _names_folder
    if _names_folder is None:
        with open(__file__, "rb") as f:
            version = hashlib.sha256(f.read()).hexdigest()[:16]
        _names_folder = os.path.join(cache_folder(), "names-" + version)
    return _names_folder


def scan_file(path):
    """scan() of a file's text, read from the cache where the same text was read before (by
    the configure step or another build). A file that cannot be read declares nothing known."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return Names()
    key = hashlib.sha256(data).hexdigest()
    cached = os.path.join(_names_cache(), key[:2], key)
    try:
        with open(cached) as f:
            d = json.load(f)
        names = Names()
        names.internal, names.external = set(d["internal"]), set(d["external"])
        names.macros, names.ids, names.directive = set(d["macros"]), set(d["ids"]), d["directive"]
        return names
    except (OSError, ValueError, KeyError):
        pass
    names = scan(data.decode(errors="replace"))
    try:
        os.makedirs(os.path.dirname(cached), exist_ok=True)
        tmp = "%s.%d" % (cached, os.getpid())
        with open(tmp, "w") as f:
            json.dump({"internal": sorted(names.internal), "external": sorted(names.external),
                       "macros": sorted(names.macros), "ids": sorted(names.ids),
                       "directive": names.directive}, f)
        os.replace(tmp, cached)
    except OSError:
        pass
    return names
