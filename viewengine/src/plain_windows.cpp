#include "viewengine/plain_windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/file_selector.h"
#include "platform/gui/native_window.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/key_names.h"
#include "viewengine/preferences.h"
#include "viewengine/undo.h"

namespace mizar::view {

namespace {

constexpr uint32_t kSongRemoteByte = 307; // bit 0x10: the song's MIDI remote is off
constexpr uint8_t kRemoteOff = 0x10;

// ---- Undo history ------------------------------------------------------------------------------

class UndoHistoryWindow : public QWidget {
public:
    UndoHistoryWindow() {
        setWindowTitle("Undo History");
        resize(420, 360);
        auto* layout = new QVBoxLayout(this);
        auto* buttons = new QHBoxLayout;
        undo_ = new QPushButton("Undo", this);
        redo_ = new QPushButton("Redo", this);
        buttons->addWidget(undo_);
        buttons->addWidget(redo_);
        buttons->addStretch();
        layout->addLayout(buttons);
        list_ = new QListWidget(this);
        list_->setFont(QFont("Monospace", 9));
        layout->addWidget(list_);
        // Held, a button repeats; with a modifier a click goes all the way, a step at a time.
        for (QPushButton* b : {undo_, redo_}) {
            b->setAutoRepeat(true);
            b->setAutoRepeatDelay(500);
            b->setAutoRepeatInterval(71);
        }
        QObject::connect(undo_, &QPushButton::clicked, [this] { step(false); });
        QObject::connect(redo_, &QPushButton::clicked, [this] { step(true); });
    }
    void step(bool redo) {
        bool all = QGuiApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        do {
            if (!(redo ? RedoNextStep() : UndoLastStep())) break;
        } while (all);
        refresh();
    }

    void refresh() {
        list_->clear();
        bool song = song::CurrentSong() != nullptr;
        int count = song ? UndoStepCount() : 0, current = song ? UndoCurrentStep() : 0;
        for (int n = 1; n <= count; ++n) {
            std::string line = UndoTimeStampText(UndoStepTime(n)) + UndoHistoryLine(n);
            auto* item = new QListWidgetItem(QString::fromStdString(line), list_);
            // Steps above the current one are the ones redo brings back.
            if (n > current) item->setForeground(Qt::gray);
            if (n == current) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
                list_->setCurrentItem(item);
            }
        }
        undo_->setEnabled(current > 0);
        redo_->setEnabled(current < count);
    }

private:
    QPushButton* undo_;
    QPushButton* redo_;
    QListWidget* list_;
};

// ---- Key commands ------------------------------------------------------------------------------

std::string midi_text(const KeyCommandEntry& e) {
    if (!e.status) return "        -";
    static const char* kKinds[8] = {"Note", "Note", "PPres", "Ctrl", "Prog", "CPres", "Bend", "Sys"};
    char buf[48];
    int kind = (e.status >> 4) & 7;
    if ((e.status & 0xF0) == 0xE0 || (e.status & 0xF0) == 0xD0)
        std::snprintf(buf, sizeof buf, "%-5s %2d", kKinds[kind], (e.status & 15) + 1);
    else
        std::snprintf(buf, sizeof buf, "%-5s %2d %3d%s", kKinds[kind], (e.status & 15) + 1, e.number,
                      e.on ? "" : " off");
    return buf;
}

std::string modifier_text(uint8_t mods) {
    if (mods & kModAny) return " (all)";
    std::string t;
    if (mods & kModShift) t += "Shift ";
    if (mods & kModAlt) t += "Alt ";
    if (mods & kModCtrl) t += "Ctrl ";
    if (mods & kModRight) t += "Right ";
    return t;
}

class KeyCommandsWindow;

// Keys pressed in the list are learned or looked up, not used to move in it.
class KeyFilter : public QObject {
public:
    explicit KeyFilter(KeyCommandsWindow* w) : window_(w) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyCommandsWindow* window_;
};

class KeyCommandsWindow : public QWidget {
public:
    KeyCommandsWindow() {
        setWindowTitle("Key Commands");
        resize(640, 480);
        auto* layout = new QVBoxLayout(this);
        auto* header = new QHBoxLayout;
        struct Switch {
            const char* title;
            int bit;
        };
        for (Switch s : {Switch{"Learn Key", 1}, Switch{"Learn sep. Key", 4}, Switch{"Learn MIDI", 2}}) {
            auto* c = new QCheckBox(s.title, this);
            c->setChecked(KeyCommands().learn_mode & s.bit);
            QObject::connect(c, &QCheckBox::toggled, [s](bool on) {
                int& m = KeyCommands().learn_mode;
                m = on ? (m | s.bit) : (m & ~s.bit);
            });
            header->addWidget(c);
        }
        auto* unused = new QCheckBox("Hide Unused", this);
        auto* used = new QCheckBox("Hide Used", this);
        QObject::connect(unused, &QCheckBox::toggled, [this](bool on) {
            filter_.hide_unused = on;
            refresh();
        });
        QObject::connect(used, &QCheckBox::toggled, [this](bool on) {
            filter_.hide_used = on;
            refresh();
        });
        header->addWidget(unused);
        header->addWidget(used);
        remote_ = new QCheckBox("MIDI Remote", this);
        QObject::connect(remote_, &QCheckBox::clicked, [](bool on) {
            if (song::SongArena* s = song::CurrentSong()) {
                uint8_t b = s->data()[kSongRemoteByte];
                s->data()[kSongRemoteByte] = on ? uint8_t(b & ~kRemoteOff) : uint8_t(b | kRemoteOff);
            }
        });
        header->addWidget(remote_);
        header->addStretch();
        auto* options = new QToolButton(this);
        options->setText("Options");
        options->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(options);
        menu->addAction("Import Key Commands...", [this] {
            app::FileSpec spec;
            int32_t index = 0;
            if (!app::AskOpenFileWithSelector(spec, app::kSelectorSong,
                                              {{app::TypeCode("PREF"), "Mizar Obsidian Preferences", {".PRF"}}},
                                              index, "Import Key Commands"))
                return;
            int r = ImportKeyCommandsFrom(spec.path());
            if (r > 0) app::ShowAlert(1, ("[3][The key commands could not be imported.|" + std::string(std::strerror(r)) + "][OK]").c_str());
            refresh();
        });
        menu->addAction("Copy Key Commands to Clipboard", [] { CopyKeyCommandsAsText(); });
        menu->addAction("Save Preferences", [] {
            MarkPreferencesChanged();
            SavePreferences();
        });
        menu->addAction("Scroll To Selection", [this] { scroll_to_selection(); });
        menu->addSeparator();
        QMenu* init = menu->addMenu("Initialize");
        init->addAction("all Preferences except Commands", [this] { initialize(0); });
        init->addAction("all Key Commands", [this] { initialize(1); });
        init->addAction("all MIDI Commands", [this] { initialize(2); });
        options->setMenu(menu);
        header->addWidget(options);
        layout->addLayout(header);

        auto* find_row = new QHBoxLayout;
        find_row->addWidget(new QLabel("Find:", this));
        find_ = new QLineEdit(this);
        QObject::connect(find_, &QLineEdit::textChanged, [this](const QString& t) {
            filter_.find = t.toStdString();
            refresh();
        });
        find_row->addWidget(find_);
        layout->addLayout(find_row);

        tree_ = new QTreeWidget(this);
        tree_->setColumnCount(4);
        tree_->setHeaderLabels({"MIDI", "Modifier", "Key", "Command"});
        tree_->setRootIsDecorated(false);
        tree_->setFont(QFont("Monospace", 9));
        tree_->header()->resizeSection(0, 130);
        tree_->header()->resizeSection(1, 90);
        tree_->header()->resizeSection(2, 90);
        tree_->installEventFilter(new KeyFilter(this));
        QObject::connect(tree_, &QTreeWidget::currentItemChanged, [](QTreeWidgetItem* item, QTreeWidgetItem*) {
            if (item && item->data(0, Qt::UserRole).isValid())
                KeyCommands().selected_command = item->data(0, Qt::UserRole).toInt();
        });
        layout->addWidget(tree_);
        layout->addWidget(new QLabel("* = Function only available as Key command", this));
    }

    void refresh() {
        song::SongArena* s = song::CurrentSong();
        remote_->setVisible(s != nullptr);
        if (s) remote_->setChecked(!(s->data()[kSongRemoteByte] & kRemoteOff));
        tree_->clear();
        const KeyCommandState& k = KeyCommands();
        QTreeWidgetItem* selected = nullptr;
        for (int g = 0; g < k.group_count; ++g) {
            const CommandGroup& group = k.groups[g];
            QTreeWidgetItem* heading = nullptr;
            for (int i = 0; i < group.count; ++i) {
                const CommandRecord& r = group.commands[i];
                if (r.number <= 0 || r.number >= kKeyCommandCount || !KeyCommandPassesFilter(r.number, filter_))
                    continue;
                if (!heading) {
                    heading = new QTreeWidgetItem(tree_);
                    heading->setText(0, QString("-------- %1 --------").arg(group.title));
                    heading->setFirstColumnSpanned(true);
                    QFont f = heading->font(0);
                    f.setBold(true);
                    heading->setFont(0, f);
                    heading->setFlags(Qt::ItemIsEnabled);
                }
                const KeyCommandEntry& e = k.table[r.number];
                char name[64];
                CommandDisplayName(name, sizeof name, &r);
                auto* item = new QTreeWidgetItem(tree_);
                item->setText(0, QString::fromStdString(midi_text(e)));
                item->setText(1, QString::fromStdString(modifier_text(e.mods)));
                item->setText(2, QString::fromStdString(KeyName(e)));
                item->setText(3, QString::fromLatin1(name));
                item->setData(0, Qt::UserRole, r.number);
                if (r.number == k.selected_command) selected = item;
            }
        }
        if (selected) tree_->setCurrentItem(selected);
    }

    // While the window is active every MIDI event is queued for learning.
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::ActivationChange)
            KeyCommands().learning_window_active.store(isActiveWindow(), std::memory_order_relaxed);
    }
    void closeEvent(QCloseEvent* event) override {
        KeyCommands().learning_window_active.store(false, std::memory_order_relaxed);
        QWidget::closeEvent(event);
    }

    void scroll_to_selection() {
        if (QTreeWidgetItem* item = tree_->currentItem()) tree_->scrollToItem(item, QAbstractItemView::PositionAtCenter);
    }

    void initialize(int choice) {
        InitializeCommands(choice);
        if (KeyDispatch().refresh_menu_hints) KeyDispatch().refresh_menu_hints(0);
        refresh();
    }

    // A key pressed in the list: learned for the selected command, or the commands using it found.
    bool key(QKeyEvent* event) {
        uint32_t data = 0;
        int vk = VirtualKeyOfQtKey(event->key(), uint32_t(event->modifiers()), &data);
        if (!vk) return false;
        uint16_t mods = 0;
        if (event->modifiers() & Qt::ShiftModifier) mods |= kModShift;
        if (event->modifiers() & Qt::ControlModifier) mods |= kModCtrl;
        if (event->modifiers() & Qt::AltModifier) mods |= kModAlt;
        if (!VirtualKeyToKeyCode(vk, data, mods)) return true;
        KeyCommandEntry v = VirtualKeyEvent(), c = CharacterEvent();
        int mode = KeyCommands().learn_mode;
        if (mode & 7) {
            bool separate = (mode & 4) && !(v.key == 8 && v.mods == 0);
            LearnKey(separate || !LastKey().character ? v : c, 0);
            MarkPreferencesChanged();
            if (KeyDispatch().refresh_menu_hints) KeyDispatch().refresh_menu_hints(KeyCommands().selected_command);
        } else {
            select_user_of(c);
        }
        refresh();
        return true;
    }

    void select_user_of(const KeyCommandEntry& ev) {
        const KeyCommandState& k = KeyCommands();
        int start = k.selected_command;
        int first = -1, next = -1;
        for (int g = 0; g < k.group_count; ++g)
            for (int i = 0; i < k.groups[g].count; ++i) {
                int n = k.groups[g].commands[i].number;
                const KeyCommandEntry& e = k.table[n];
                if (e.key != ev.key || !(e.mods == ev.mods || (e.mods & kModAny))) continue;
                if (first < 0) first = n;
                if (n > start && next < 0) next = n;
            }
        // A second press finds the next command with the key.
        int chosen = next >= 0 ? next : first;
        if (chosen >= 0) KeyCommands().selected_command = chosen;
    }

    QTreeWidget* tree_;
    QLineEdit* find_;
    QCheckBox* remote_;
    KeyListFilter filter_;
};

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // The arrows still move through the list unless a key is being learned.
        bool arrow = k->key() == Qt::Key_Up || k->key() == Qt::Key_Down;
        if ((!arrow || (KeyCommands().learn_mode & 5)) && window_->key(k)) return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- Colour palette ---------------------------------------------------------------------------

// Colours 0 to 96 in rows of cells, colour 127 on its own in front of the second row; a click
// opens the colour chooser for that entry.
class PaletteWindow : public QWidget {
public:
    PaletteWindow() {
        setWindowTitle("Color");
        resize(580, 77);
    }
    void refresh() { update(); }
    int cell_at(QPoint p) const {
        for (const Cell& c : cells())
            if (c.rect.contains(p)) return c.colour;
        return -1;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        for (const Cell& c : cells()) {
            uint16_t rgb[3];
            PreferenceColour(c.colour, rgb);
            painter.fillRect(c.rect, QColor(rgb[0] >> 8, rgb[1] >> 8, rgb[2] >> 8));
            painter.setPen(Qt::black);
            painter.drawRect(c.rect.adjusted(0, 0, -1, -1));
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        int n = cell_at(e->position().toPoint());
        if (n >= 0 && EditPreferenceColour(n)) update();
    }

private:
    struct Cell {
        int colour;
        QRect rect;
    };
    std::vector<Cell> cells() const {
        constexpr int kW = 18, kH = 13, kGap = 5;
        std::vector<Cell> out;
        out.push_back({127, QRect(5, 23, kW, kH)});
        int x = 5, y = 5;
        for (int c = 0; c <= 96; ++c) {
            if (x + kW > width() - 4) {
                x = 28;
                y += kH + kGap;
            }
            out.push_back({c, QRect(x, y, kW, kH)});
            x += kW + kGap;
        }
        return out;
    }
};

QPointer<PaletteWindow> g_palette;
QPointer<UndoHistoryWindow> g_history;
QPointer<KeyCommandsWindow> g_keys_window;

template <typename W> void show(QPointer<W>& w) {
    if (!w) {
        w = new W;
        w->setAttribute(Qt::WA_DeleteOnClose);
    }
    w->refresh();
    w->show();
    w->raise();
}

} // namespace

void OpenUndoHistoryWindow() {
    show(g_history);
}
void RefreshUndoHistoryWindow() {
    if (g_history) g_history->refresh();
}
void OpenColorPalette() {
    show(g_palette);
}
bool KeyCommandsWindowActive() {
    return g_keys_window && g_keys_window->isActiveWindow();
}
void OpenKeyCommandsWindow() {
    show(g_keys_window);
}
void RefreshKeyCommandsWindow() {
    if (g_keys_window) g_keys_window->refresh();
}
void ClosePlainWindows() {
    if (g_history) g_history->close();
    if (g_keys_window) g_keys_window->close();
    if (g_palette) g_palette->close();
}

bool SetClipboardText(const std::string& text) {
    if (!qApp) return false;
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    return true;
}

std::string ClipboardText() {
    if (!qApp) return {};
    return QGuiApplication::clipboard()->text().toStdString();
}

void CopyKeyCommandsAsText() {
    KeyListFilter filter;
    if (g_keys_window) filter = g_keys_window->filter_;
    SetClipboardText(KeyCommandsText(filter));
    app::ShowAlert(1, "[1][The key commands can|now be pasted in your|word processor as text.][OK]");
}

bool EditPreferenceColour(int n) {
    if (!qApp || n < 0 || n >= 128) return false;
    uint16_t rgb[3];
    PreferenceColour(n, rgb);
    QColor chosen = QColorDialog::getColor(QColor(rgb[0] >> 8, rgb[1] >> 8, rgb[2] >> 8), nullptr, "Color");
    if (!chosen.isValid()) return false;
    // Each 8-bit component becomes the high byte of its 16-bit value.
    const uint16_t out[3] = {uint16_t(chosen.red() << 8), uint16_t(chosen.green() << 8), uint16_t(chosen.blue() << 8)};
    SetPreferenceColour(n, out);
    return true;
}

int VirtualKeyOfQtKey(int qt_key, uint32_t qt_modifiers, uint32_t* key_data) {
    return gui::VirtualKeyOfToolkitKey(qt_key, qt_modifiers, key_data);
}

bool SavePlainWindowPicture(const char* window, const char* path) {
    QWidget* w = nullptr;
    std::string which = window ? window : "";
    if (which == "undo") w = g_history;
    if (which == "keys") w = g_keys_window;
    if (which == "palette") w = g_palette;
    if (!w) return false;
    return w->grab().save(QString::fromUtf8(path), "PNG");
}

} // namespace mizar::view
