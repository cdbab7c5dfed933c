/*
 * Shows an HTML manual in one Qt window with a contents tree, a keyword index and a page view.
 * HtmlHelp checks the main page, has help_open_window create the window when there is none, and
 * lets help_load_book fill tree and index from the HelpBook that ReadHelpBook gathers by following
 * links. Tree clicks, links and index choices end in help_show_url, and the browser's signals then
 * update the title and the buttons. Widgets, book and file name sit in one shared HelpWindow,
 * whose plain pointers hold only while its QPointer is non-null, so entry points test that or open
 * the window first.
 */
#include "platform/gui/help_window.h"

#include "platform/gui/application.h"
#include "window_object.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <map>
#include <set>

namespace mizar::gui {
namespace {

constexpr const char* kBuiltInScheme = "mizar-help";
// Must begin with kBuiltInScheme, because loadResource and help_follow recognise the built-in page
// by its scheme alone.
constexpr const char* kUsingHelpUrl = "mizar-help:using";

const char* const kUsingHelpPage = R"(<html><head><title>Using Help</title></head><body>
<h1>Using Help</h1>
<p>The help window shows the program's manual. Its left side holds two tabs; its right side shows
the page you chose.</p>
<h2>Contents</h2>
<p>The <b>Contents</b> tab lists the pages of the manual and, under each page, its sections.
Click a line to show that page or section.</p>
<h2>Index</h2>
<p>The <b>Index</b> tab lists keywords in alphabetical order. Type the first letters of a word in
the field above the list: the list moves to the first keyword that begins with them. Press Enter,
double-click a keyword or click <b>Display</b> to show its page. <b>Help &gt; Search Help...</b>
opens the window with this tab in front.</p>
<h2>Moving around</h2>
<p>Underlined words are links to other pages: click them to follow. <b>Back</b> returns to the
page you saw before, <b>Forward</b> goes again where Back came from, and <b>Home</b> shows the
first page of the manual. Alt+Left and Alt+Right do the same as Back and Forward.</p>
<p>Links to addresses outside the manual are not followed. <b>Close</b> or Escape closes the
window.</p>
</body></html>)";

// A file that cannot be opened gives the same empty string as an empty file, and the callers treat
// both as no page.
QString help_read_text(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// Parsing as HTML drops inner tags and decodes entities; simplified then turns line breaks and
// runs of spaces into single spaces, so a heading wrapped over two source lines becomes one line
// of text.
QString help_plain_text(const QString& html) {
    return QTextDocumentFragment::fromHtml(html).toPlainText().simplified();
}

// The fallback serves both a page with no title element and one whose title is blank once its
// markup is removed.
QString help_title_of(const QString& html, const QString& fallback) {
    static const QRegularExpression re(QStringLiteral("<title[^>]*>(.*?)</title>"),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(html);
    const QString t = m.hasMatch() ? help_plain_text(m.captured(1)) : QString();
    return t.isEmpty() ? fallback : t;
}

// Builds the string form of a place in the book, such as /help/mix.html#vol, or the bare path when
// the anchor is empty. help_url_of takes it apart again, and ReadHelpBook compares and cuts these
// strings, so the three must agree on the '#'.
std::string help_target_of(const QString& path, const QString& anchor = {}) {
    return (anchor.isEmpty() ? path : path + '#' + anchor).toStdString();
}

// The local pages a page links to, in the order the links stand, resolved against its folder.
std::vector<QString> help_linked_pages(const QString& html, const QString& page) {
    // Group 1 stops at the '#', so mix.html#vol yields mix.html, and a link within the page such
    // as #vol yields an empty string that the loop skips. Only href values in double quotes match.
    static const QRegularExpression re(QStringLiteral("<a\\s[^>]*href\\s*=\\s*\"([^\"#]*)(#[^\"]*)?\""),
                                       QRegularExpression::CaseInsensitiveOption);
    std::vector<QString> out;
    const QUrl base = QUrl::fromLocalFile(page);
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const QString href = it.next().captured(1);
        if (href.isEmpty()) continue;
        // On /help/a.html the link b.html becomes /help/b.html, while a web address keeps its own
        // scheme and fails the local file test below. Duplicates stay in the result; ReadHelpBook
        // drops them with its set of seen paths.
        const QUrl url = base.resolved(QUrl(href));
        if (!url.isLocalFile()) continue;
        const QString path = QFileInfo(url.toLocalFile()).absoluteFilePath();
        if (path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
            path.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive))
            out.push_back(path);
    }
    return out;
}

// Ignoring case puts "Mixer" and "mixer" side by side, which ReadHelpBook relies on when it looks
// for shared keywords among neighbours. Ties fall back to the target, so the order of equal
// keywords does not depend on how the pages were read.
bool help_keyword_less(const HelpKeyword& a, const HelpKeyword& b) {
    const int c =
        QString::fromStdString(a.keyword).compare(QString::fromStdString(b.keyword), Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.target < b.target;
}

// The help window itself.
class HelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    // The text is supplied here because no file stands behind the built-in scheme; other addresses
    // take the usual route of QTextBrowser.
    QVariant loadResource(int type, const QUrl& url) override {
        if (url.scheme() == QLatin1String(kBuiltInScheme)) return QString::fromUtf8(kUsingHelpPage);
        return QTextBrowser::loadResource(type, url);
    }
};

// The widgets are owned by window through Qt's parent chain and die with it; the QPointer then
// turns null while the plain pointers do not. Row n of the index list stands for book.index[n], so
// the list and the book must be changed together.
struct HelpWindow {
    QPointer<QWidget> window;
    HelpBrowser* browser = nullptr;
    QTabWidget* tabs = nullptr;
    QTreeWidget* contents = nullptr;
    QLineEdit* keyword = nullptr;
    QListWidget* index = nullptr;
    QPushButton* back = nullptr;
    QPushButton* forward = nullptr;
    HelpBook book;
    std::string book_file;
};

HelpWindow& help() {
    static HelpWindow w;
    return w;
}

// Calls setSource directly, so the browser records the step in its history and emits its signals.
// It needs an existing window and does no checks of its own; links go through help_follow for
// that.
void help_show_url(const QUrl& url) {
    help().browser->setSource(url);
}

// Reverses help_target_of: /help/mix.html#vol becomes a file URL for /help/mix.html with the
// fragment vol, to which the browser scrolls. Without a '#' no fragment is set.
QUrl help_url_of(const std::string& target) {
    const QString t = QString::fromStdString(target);
    const qsizetype hash = t.indexOf('#');
    QUrl url = QUrl::fromLocalFile(hash < 0 ? t : t.left(hash));
    if (hash >= 0) url.setFragment(t.mid(hash + 1));
    return url;
}

void help_follow(const QUrl& link) {
    HelpWindow& w = help();
    // Resolving against the current page makes a bare #vol mean a section of that page and
    // mix.html a neighbour of it; a full URL, as the contents tree stores, passes through
    // unchanged.
    const QUrl url = w.browser->source().resolved(link);
    // The manual's own pages only: outside addresses are not opened from help.
    if (url.scheme() == QLatin1String(kBuiltInScheme)) {
        help_show_url(url);
        return;
    }
    if (!url.isLocalFile()) return;
    // A link to a missing file or to a folder is ignored, so the current page stays in view
    // instead of being replaced by an empty one.
    if (!QFileInfo(url.toLocalFile()).isFile()) return;
    help_show_url(url);
}

void help_display_row(int row) {
    HelpWindow& w = help();
    // The row may be -1, which Qt reports when no list row is current, for instance on Enter in an
    // empty index.
    if (row < 0 || row >= int(w.book.index.size())) return;
    help_show_url(help_url_of(w.book.index[size_t(row)].target));
}

// Moves the list without changing the page shown. Text that matches nothing leaves the current row
// where it was, so callers that go on to display a row must check for a match themselves.
void help_look_up(const QString& text) {
    HelpWindow& w = help();
    const int row = FindHelpKeyword(w.book, text.toStdString());
    if (row >= 0) {
        w.index->setCurrentRow(row);
        w.index->scrollToItem(w.index->item(row), QAbstractItemView::PositionAtTop);
    }
}

void help_update_buttons() {
    HelpWindow& w = help();
    w.back->setEnabled(w.browser->isBackwardAvailable());
    w.forward->setEnabled(w.browser->isForwardAvailable());
}

void help_make_window(QWidget* owner) {
    HelpWindow& w = help();
    // A window of its own that stays with the frame (and goes with it).
    auto* top = new QWidget(owner, Qt::Window);
    // Closing the window, by its button or by Escape, only hides it, so page, history and loaded
    // book are still there when it is opened again.
    top->setObjectName(QStringLiteral("HelpWindow"));
    top->resize(960, 680);
    auto* outer = new QVBoxLayout(top);
    auto* bar = new QHBoxLayout;
    w.back = new QPushButton(QStringLiteral("Back"), top);
    w.forward = new QPushButton(QStringLiteral("Forward"), top);
    auto* home = new QPushButton(QStringLiteral("Home"), top);
    auto* close = new QPushButton(QStringLiteral("Close"), top);
    w.back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    w.forward->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    for (QPushButton* b : {w.back, w.forward, home})
        bar->addWidget(b);
    bar->addStretch(1);
    bar->addWidget(close);
    outer->addLayout(bar);

    auto* split = new QSplitter(top);
    w.tabs = new QTabWidget(split);
    w.contents = new QTreeWidget;
    w.contents->setHeaderHidden(true);
    w.tabs->addTab(w.contents, QStringLiteral("Contents"));
    auto* index_page = new QWidget;
    auto* il = new QVBoxLayout(index_page);
    il->addWidget(new QLabel(QStringLiteral("Type in the keyword to find:"), index_page));
    w.keyword = new QLineEdit(index_page);
    il->addWidget(w.keyword);
    w.index = new QListWidget(index_page);
    il->addWidget(w.index, 1);
    auto* display = new QPushButton(QStringLiteral("Display"), index_page);
    il->addWidget(display, 0, Qt::AlignRight);
    w.tabs->addTab(index_page, QStringLiteral("Index"));
    w.browser = new HelpBrowser(split);
    // Stops the browser from loading clicked links itself; they arrive through anchorClicked
    // instead, so that help_follow can filter them.
    w.browser->setOpenLinks(false);
    split->addWidget(w.tabs);
    split->addWidget(w.browser);
    split->setStretchFactor(1, 1);
    // The two widths add up to the 960 pixels of the window. The stretch factor above gives extra
    // width to pane 1, the page, when the window grows.
    split->setSizes({260, 700});
    outer->addWidget(split, 1);

    QObject::connect(w.back, &QPushButton::clicked, w.browser, &QTextBrowser::backward);
    QObject::connect(w.forward, &QPushButton::clicked, w.browser, &QTextBrowser::forward);
    // The browser is the context object of the lambda connections, so Qt drops them when it is
    // destroyed and no handler runs on its dangling pointer.
    QObject::connect(home, &QPushButton::clicked, w.browser, [] {
        HelpWindow& h = help();
        // No book is loaded when the window was opened by HelpOnHelp alone; Home then does
        // nothing.
        if (!h.book_file.empty()) help_show_url(QUrl::fromLocalFile(QString::fromStdString(h.book_file)));
    });
    QObject::connect(close, &QPushButton::clicked, top, &QWidget::hide);
    QObject::connect(w.browser, &QTextBrowser::anchorClicked, w.browser,
                     [](const QUrl& u) { help_follow(u); });
    QObject::connect(w.browser, &QTextBrowser::historyChanged, w.browser, [] { help_update_buttons(); });
    // Runs after each change of source, whether by link, index or history, which is why no caller
    // sets the window title. It uses h.window, so no page may be shown before the last line of
    // this function has stored it.
    QObject::connect(w.browser, &QTextBrowser::sourceChanged, w.browser, [](const QUrl&) {
        HelpWindow& h = help();
        const QString t = h.browser->documentTitle();
        h.window->setWindowTitle(t.isEmpty() ? QStringLiteral("Help") : t);
    });
    // The stored URL goes through help_follow like a link, so a contents line whose file has since
    // vanished is ignored.
    QObject::connect(w.contents, &QTreeWidget::itemClicked, w.browser, [](QTreeWidgetItem* item, int) {
        help_follow(QUrl(item->data(0, Qt::UserRole).toString()));
    });
    // textEdited fires for the user's typing but not for setText, so code that fills the field
    // must call help_look_up itself if the list is to move.
    QObject::connect(w.keyword, &QLineEdit::textEdited, w.browser, [](const QString& t) { help_look_up(t); });
    QObject::connect(w.keyword, &QLineEdit::returnPressed, w.browser,
                     [] { help_display_row(help().index->currentRow()); });
    QObject::connect(w.index, &QListWidget::itemActivated, w.browser,
                     [](QListWidgetItem* it) { help_display_row(help().index->row(it)); });
    QObject::connect(display, &QPushButton::clicked, w.browser,
                     [] { help_display_row(help().index->currentRow()); });
    w.window = top;
}

// True when the window now holds another book than before.
bool help_load_book(const std::string& file) {
    HelpWindow& w = help();
    // The name is compared as given and the file is not read again, so edits to the manual show up
    // in tree and index only after another book is loaded or the window is rebuilt.
    if (w.book_file == file) return false;
    w.book = ReadHelpBook(file);
    w.book_file = file;
    w.contents->clear();
    QTreeWidgetItem* page = nullptr;
    for (const HelpTopic& t : w.book.contents) {
        // Level 0 starts a new top line and later sections hang under it until the next page
        // comes. A section with no page before it becomes a top line itself, which avoids a null
        // parent.
        auto* item = t.level == 0 || !page ? new QTreeWidgetItem(w.contents) : new QTreeWidgetItem(page);
        if (t.level == 0) page = item;
        item->setText(0, QString::fromStdString(t.title));
        item->setData(0, Qt::UserRole, help_url_of(t.target).toString());
    }
    w.contents->expandAll();
    w.index->clear();
    // The rows are appended in the order of book.index, which lets row numbers from
    // FindHelpKeyword and the list serve as positions in the book.
    for (const HelpKeyword& k : w.book.index)
        w.index->addItem(QString::fromStdString(k.keyword));
    // Back must not lead into pages of the book that was just replaced.
    w.browser->clearHistory();
    return true;
}

bool help_open_window(HWND owner) {
    if (!GuiRunning()) return false;
    HelpWindow& w = help();
    if (!w.window) {
        // Reached on first use and after the owner has destroyed the window. The reset drops the
        // dangling widget pointers and also empties book_file, without which help_load_book would
        // take the book as loaded and leave the new tree and list empty.
        w = HelpWindow{};
        QWidget* o = detail::WidgetOf(owner);
        // The owner's top-level window becomes the parent, not the control that was passed in;
        // with no widget for the owner the help window stands alone.
        help_make_window(o ? o->window() : nullptr);
    }
    return true;
}

void help_bring_up() {
    HelpWindow& w = help();
    w.window->show();
    w.window->raise();
    w.window->activateWindow();
    // The buttons are otherwise updated only by historyChanged, so this sets their state even if
    // no such signal has come since the window was made.
    help_update_buttons();
}

} // namespace

// Walks the manual breadth first from its main page: each page is read, listed, searched for
// keywords and headings, and then its links join the queue. Contents therefore run from the main
// page to the pages it links to, then to theirs. A main page that is not a file gives an empty
// book.
HelpBook ReadHelpBook(const std::string& main_page) {
    HelpBook book;
    const QString first = QFileInfo(QString::fromStdString(main_page)).absoluteFilePath();
    if (!QFileInfo(first).isFile()) return book;
    // Matches headings of levels 1 to 3 that carry an id in double quotes, since a heading without
    // one offers no anchor to jump to. The back reference makes the closing tag agree with the
    // opening level.
    static const QRegularExpression heading(
        QStringLiteral("<h([1-3])\\s[^>]*id\\s*=\\s*\"([^\"]+)\"[^>]*>(.*?)</h\\1>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression keywords(
        QStringLiteral("<meta\\s+name\\s*=\\s*\"keywords\"\\s+content\\s*=\\s*\"([^\"]*)\""),
        QRegularExpression::CaseInsensitiveOption);
    // Holds the main page from the start, so a link back to it does not queue it twice.
    std::set<QString> seen{first};
    std::deque<QString> queue{first};
    std::map<std::pair<QString, QString>, size_t> listed; // (keyword, page) -> index entry
    std::map<std::string, std::string> page_titles;
    // A keyword is listed once a page; a heading's anchor is more precise than the page alone.
    auto add_keyword = [&](const QString& word, const QString& page, const QString& anchor) {
        const QString k = word.simplified();
        if (k.isEmpty()) return;
        // The key joins the lower-case word and the page. If the page's keyword list names "mixer"
        // and a heading "Mixer" with id mix follows, the second call finds the entry, sees that
        // its target is still the bare page and refines it to page#mix. A later heading with the
        // same words changes nothing, so the first anchor wins.
        const auto [at, fresh] = listed.try_emplace({k.toLower(), page}, book.index.size());
        if (fresh)
            book.index.push_back({k.toStdString(), help_target_of(page, anchor)});
        else if (!anchor.isEmpty() && book.index[at->second].target == help_target_of(page))
            book.index[at->second].target = help_target_of(page, anchor);
    };
    while (!queue.empty()) {
        const QString page = queue.front();
        queue.pop_front();
        const QString html = help_read_text(page);
        // An unreadable or empty page gets no line in the contents, and no links are taken from
        // it.
        if (html.isEmpty()) continue;
        const QString title = help_title_of(html, QFileInfo(page).completeBaseName());
        if (page == first) book.title = title.toStdString();
        book.contents.push_back({title.toStdString(), help_target_of(page), 0});
        // Keyed by the target without an anchor, the same form that the naming step at the end
        // cuts out of each index entry.
        page_titles[help_target_of(page)] = title.toStdString();
        // Keywords from the meta element come before the headings, with no anchor, so that a
        // heading of the same name can refine them.
        if (auto m = keywords.match(html); m.hasMatch())
            for (const QString& k : m.captured(1).split(','))
                add_keyword(QTextDocumentFragment::fromHtml(k).toPlainText(), page, {});
        for (auto it = heading.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString text = help_plain_text(m.captured(3));
            const std::string target = help_target_of(page, m.captured(2));
            // Only second-level headings become lines under their page; levels 1 and 3 still feed
            // the index below.
            if (m.captured(1) == QLatin1String("2")) book.contents.push_back({text.toStdString(), target, 1});
            // "The mixer" is looked for as "mixer".
            static const QRegularExpression article(QStringLiteral("^(the|a|an)\\s+"),
                                                    QRegularExpression::CaseInsensitiveOption);
            add_keyword(QString(text).remove(article), page, m.captured(2));
        }
        // The path is marked as seen before the file test, so circular links end the walk and a
        // missing page is tested only once however often it is linked.
        for (const QString& next : help_linked_pages(html, page))
            if (seen.insert(next).second && QFileInfo(next).isFile()) queue.push_back(next);
    }
    // Must come before the search for shared keywords, which compares neighbours only.
    std::sort(book.index.begin(), book.index.end(), help_keyword_less);
    // A keyword of several pages names each page after it.
    auto same = [](const HelpKeyword& a, const HelpKeyword& b) {
        return QString::fromStdString(a.keyword).compare(QString::fromStdString(b.keyword),
                                                         Qt::CaseInsensitive) == 0;
    };
    // Marks are collected in a pass of their own because renaming changes the text being compared.
    // With "Level" on pages Mixer and Record, both entries are marked first and then become "Level
    // (Mixer)" and "Level (Record)"; renaming at once would hide the match from the next
    // neighbour.
    std::vector<bool> shared(book.index.size());
    for (size_t i = 1; i < book.index.size(); ++i)
        if (same(book.index[i - 1], book.index[i])) shared[i - 1] = shared[i] = true;
    for (size_t i = 0; i < book.index.size(); ++i)
        if (shared[i]) {
            const std::string& t = book.index[i].target;
            book.index[i].keyword += " (" + page_titles[t.substr(0, t.find('#'))] + ")";
        }
    return book;
}

// Returns a position in book.index, or -1 for blank text or no match. An exact match wins over an
// earlier prefix match, both ignoring case: in an index of "Mixer" and "Mute", "mu" gives 1 and
// "mixer" gives 0. A keyword that carries page names, such as "Level (Mixer)", is found by "level"
// through its prefix.
int FindHelpKeyword(const HelpBook& book, const std::string& keyword) {
    const QString k = QString::fromStdString(keyword).simplified();
    if (k.isEmpty()) return -1;
    int prefix = -1;
    for (size_t i = 0; i < book.index.size(); ++i) {
        const QString e = QString::fromStdString(book.index[i].keyword);
        if (e.compare(k, Qt::CaseInsensitive) == 0) return int(i);
        if (prefix < 0 && e.startsWith(k, Qt::CaseInsensitive)) prefix = int(i);
    }
    return prefix;
}

bool HtmlHelp(HWND owner, const std::string& file, uint32_t command, const std::string& keyword) {
    // Handled before the file is looked at, so closing succeeds whatever file is passed and even
    // when no window exists.
    if (command == HH_CLOSE_ALL) {
        HelpViewClose();
        return true;
    }
    // Checked before any window is made, so a missing or empty manual returns false and leaves an
    // open help window and its book untouched.
    if (!QFileInfo(QString::fromStdString(file)).isFile() ||
        help_read_text(QString::fromStdString(file)).isEmpty())
        return false;
    if (!help_open_window(owner)) return false;
    HelpWindow& w = help();
    const bool other_book = help_load_book(file);
    const QUrl main = QUrl::fromLocalFile(QFileInfo(QString::fromStdString(file)).absoluteFilePath());
    switch (command) {
    case HH_DISPLAY_INDEX:
    case HH_KEYWORD_LOOKUP: {
        // Tab 1 is Index and tab 0 Contents, by the order in which help_make_window adds them.
        w.tabs->setCurrentIndex(1);
        w.keyword->setText(QString::fromStdString(keyword));
        const int row = FindHelpKeyword(w.book, keyword);
        // A lookup with a match selects the row and shows its page. Otherwise the page in view is
        // kept, unless it belongs to another book, is the built-in one or there is none yet; then
        // the main page fills the space beside the index.
        if (command == HH_KEYWORD_LOOKUP && row >= 0) {
            help_look_up(w.keyword->text());
            help_display_row(row);
        } else if (other_book || w.browser->source().isEmpty() ||
                   w.browser->source().scheme() == QLatin1String(kBuiltInScheme)) {
            help_show_url(main);
        }
        help_bring_up();
        // Focus comes after the window is shown, and the text is selected so that typing replaces
        // the old keyword.
        w.keyword->setFocus();
        w.keyword->selectAll();
        return true;
    }
    default: // the page with the contents beside it
        w.tabs->setCurrentIndex(0);
        help_show_url(main);
        break;
    }
    help_bring_up();
    return true;
}

// Needs no manual on disk and loads no book, so the tree and index keep what an earlier HtmlHelp
// call put there, or stay empty in a new window.
bool HelpOnHelp(HWND owner) {
    if (!help_open_window(owner)) return false;
    help_show_url(QUrl(QString::fromLatin1(kUsingHelpUrl)));
    help_bring_up();
    return true;
}

// Takes a snapshot of the window and changes nothing; without a window the state keeps its default
// values. A hidden window still reports its page, tab and lists, with shown false.
HelpViewState HelpView() {
    HelpViewState s;
    HelpWindow& w = help();
    if (!w.window) return s;
    s.shown = w.window->isVisible();
    const QUrl src = w.browser->source();
    // The built-in page is not a local file, so page keeps its default there; the fragment is cut
    // off because anchor reports it separately.
    if (src.isLocalFile()) s.page = src.adjusted(QUrl::RemoveFragment).toLocalFile().toStdString();
    s.anchor = src.fragment().toStdString();
    s.title = w.browser->documentTitle().toStdString();
    s.tab = w.tabs->currentIndex();
    s.keyword = w.keyword->text().toStdString();
    s.can_back = w.browser->isBackwardAvailable();
    s.can_forward = w.browser->isForwardAvailable();
    // The iterator visits each page followed by its sections, so the tree becomes a flat list
    // without levels.
    for (QTreeWidgetItemIterator it(w.contents); *it; ++it)
        s.contents.push_back((*it)->text(0).toStdString());
    for (int i = 0; i < w.index->count(); ++i)
        s.index.push_back(w.index->item(i)->text().toStdString());
    return s;
}

// Takes the same path as a click on a link, including the checks in help_follow, and does nothing
// before a window exists.
void HelpViewFollow(const std::string& href) {
    if (help().window) help_follow(QUrl(QString::fromStdString(href)));
}

void HelpViewBack() {
    if (help().window) help().browser->backward();
}

void HelpViewForward() {
    if (help().window) help().browser->forward();
}

void HelpViewLookUp(const std::string& keyword) {
    HelpWindow& w = help();
    if (!w.window) return;
    w.tabs->setCurrentIndex(1);
    w.keyword->setText(QString::fromStdString(keyword));
    help_look_up(w.keyword->text());
    // help_look_up runs the same search, so after a match the current row is the one found.
    // Without this check a failed search would display whichever row was current before.
    if (FindHelpKeyword(w.book, keyword) >= 0) help_display_row(w.index->currentRow());
}

void HelpViewClose() {
    if (help().window) help().window->hide();
}

} // namespace mizar::gui
