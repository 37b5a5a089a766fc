#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/settings/views/local_folders_section.h"
#include "app/settings/views/mac_capabilities_section.h"
#include "app/settings/views/run_deadlines_section.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/clock.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "support/gui/gtk_fixture.h"
#include "support/gui/widget_on_screen.h"
#include "support/scoped_locale.h"
#include "ui/cut_text.h"
#include "ui/notice_label.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

// A calendar service that answers at once.
class GrantedEvents final : public MacEventStoring {
 public:
  MacPermission permission(MacEventEntity) override { return MacPermission::granted; }
  bool requestAccess(MacEventEntity, std::stop_token) override { return true; }
  std::vector<MacCalendarInfo> eventCalendars() override { return {{"home", "Home"}, {"team", "Team standup"}}; }
  std::vector<MacEventRecord> events(Date, Date, const std::set<std::string>&) override { return {}; }
  std::vector<MacCalendarInfo> reminderLists() override { return {}; }
  std::optional<MacCalendarInfo> defaultReminderList() override { return std::nullopt; }
  void saveReminder(const MacReminderDraft&, const std::string&) override {}
};

class SettingsSections : public test::GtkTest {
 protected:
  void SetUp() override { defaults = std::make_unique<Defaults>(scratch.path() / "defaults.json", &queue); }
  void TearDown() override {
    window.reset();
    background.reset();
    defaults.reset();
  }

  // The section alone in a window of the settings form's width.
  void show(Gtk::Widget& section) {
    window = std::make_unique<Gtk::Window>();
    window->set_title("Brivanta Settings");
    window->set_default_size(420, -1);
    window->move(0, 0);
    auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    frame->set_border_width(20);
    frame->pack_start(section, Gtk::PACK_SHRINK);
    window->add(*frame);
    window->show_all();
    EXPECT_TRUE(test::runMainLoopUntilPainted(*window, "the section is drawn"));
  }

  // The first widget of `root`'s tree of type T whose text is `text`.
  template <class T>
  static T* find(Gtk::Widget& root, const std::string& text) {
    if (auto* widget = dynamic_cast<T*>(&root); widget && textOf(*widget) == text) return widget;
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
      for (Gtk::Widget* child : container->get_children()) {
        if (auto* found = find<T>(*child, text)) return found;
      }
    }
    return nullptr;
  }
  // The first widget of `root`'s tree of the GObject type given.
  static Gtk::Widget* findType(Gtk::Widget& root, GType type) {
    if (g_type_is_a(G_OBJECT_TYPE(root.gobj()), type)) return &root;
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
      for (Gtk::Widget* child : container->get_children()) {
        if (Gtk::Widget* found = findType(*child, type)) return found;
      }
    }
    return nullptr;
  }
  // For the toolkit's own parts, which have no public type.
  static Gtk::Widget* findTypeNamed(Gtk::Widget& root, const char* name) {
    const GType type = g_type_from_name(name);
    return type ? findType(root, type) : nullptr;
  }

  // The folder confirmation, once it shows.
  Gtk::MessageDialog* openConfirmation() {
    Gtk::MessageDialog* dialog = nullptr;
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] {
          for (Gtk::Window* open : Gtk::Window::list_toplevels()) {
            if (auto* found = dynamic_cast<Gtk::MessageDialog*>(open); found && found->get_visible()) dialog = found;
          }
          return dialog != nullptr;
        },
        "the folder confirmation opens"));
    if (dialog) {
      EXPECT_TRUE(test::runMainLoopUntilPainted(*dialog, "the confirmation is drawn"));
    }
    return dialog;
  }

  // A click in the middle of `widget`, through the X server.
  void click(Gtk::Widget& widget, const std::string& what) {
    ASSERT_TRUE(test::runMainLoopUntilPainted(widget, what));
    const auto [x, y] = test::middleOf(widget);
    test::clickAt(session.display(), x, y);
  }

  // The folder chooser of the section, once it is drawn.
  Gtk::FileChooserDialog* openChooser(LocalFoldersSection& section) {
    section.addButton().clicked();
    Gtk::FileChooserDialog* chooser = nullptr;
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] {
          for (Gtk::Window* open : Gtk::Window::list_toplevels()) {
            if (auto* found = dynamic_cast<Gtk::FileChooserDialog*>(open); found && found->get_visible()) {
              chooser = found;
            }
          }
          return chooser != nullptr;
        },
        "the folder chooser opens"));
    if (chooser) {
      EXPECT_TRUE(test::runMainLoopUntilPainted(*chooser, "the chooser is drawn"));
    }
    return chooser;
  }

  static bool aChooserIsOpen() {
    for (Gtk::Window* open : Gtk::Window::list_toplevels()) {
      if (auto* found = dynamic_cast<Gtk::FileChooserDialog*>(open); found && found->get_visible()) return true;
    }
    return false;
  }

  // Ctrl+L and `text` typed into the location field.
  void typeLocation(Gtk::FileChooserDialog& chooser, const std::string& text) {
    Gtk::Widget* inner = findType(chooser, GTK_TYPE_FILE_CHOOSER_WIDGET);
    ASSERT_TRUE(inner);
    g_signal_emit_by_name(inner->gobj(), "location-popup", "");
    Gtk::Entry* field = nullptr;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
          field = dynamic_cast<Gtk::Entry*>(findTypeNamed(chooser, "GtkFileChooserEntry"));
          return field && field->get_mapped();
        },
        "the location field shows"));
    field->set_text(text);
    test::drainMainLoop();
  }

  // Recently used folders, recorded through the toolkit's own list as a file
  // manager records them (now, so that no age limit drops them), and in it
  // before the test goes on. The list also holds what earlier tests of the
  // process chose: it starts empty.
  void recordRecentFolders(const std::vector<std::filesystem::path>& folders) {
    const auto recent = Gtk::RecentManager::get_default();
    recent->purge_items();
    for (const auto& folder : folders) {
      Gtk::RecentManager::Data data;
      data.mime_type = "inode/directory";
      data.app_name = "Files";
      data.app_exec = "files %u";
      ASSERT_TRUE(recent->add_item(Glib::filename_to_uri(folder.string()), data)) << folder;
    }
    ASSERT_TRUE(test::runMainLoopUntil([&] { return recent->get_items().size() == folders.size(); },
                                       "the recent folders are recorded"))
        << recent->get_items().size() << " of " << folders.size();
  }

  // Whether any label under `root` has `part` in its text.
  static bool showsTextWith(Gtk::Widget& root, const std::string& part) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_text().find(part) != Glib::ustring::npos) {
      return true;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
      for (Gtk::Widget* child : container->get_children()) {
        if (showsTextWith(*child, part)) return true;
      }
    }
    return false;
  }
  static std::string textOf(Gtk::Label& label) { return label.get_text(); }
  static std::string textOf(Gtk::Button& button) { return button.get_label(); }
  static Gtk::Label* findLabel(Gtk::Widget& root, const std::string& text) { return find<Gtk::Label>(root, text); }
  static Gtk::Button* findButton(Gtk::Widget& root, const std::string& text) { return find<Gtk::Button>(root, text); }
  // The first widget of type T under `root`, itself included.
  template <class T>
  static T* findChild(Gtk::Widget& root) {
    if (auto* found = dynamic_cast<T*>(&root)) return found;
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
      for (Gtk::Widget* child : container->get_children()) {
        if (auto* found = findChild<T>(*child)) return found;
      }
    }
    return nullptr;
  }

  GLibMainQueue queue;
  std::unique_ptr<ThreadedBackgroundWork> background = std::make_unique<ThreadedBackgroundWork>("test-work");
  std::unique_ptr<Defaults> defaults;
  std::unique_ptr<Gtk::Window> window;
};

TEST_F(SettingsSections, ApprovedFolders) {
  SystemClock clock;
  auto store = std::make_shared<LocalWorkspaceStore>(*defaults, queue, clock);
  const auto site = scratch.path() / "site";
  const auto hostile = scratch.path() / "notes\nrm -rf ~";
  std::filesystem::create_directories(site);
  std::filesystem::create_directories(hostile);
  std::vector<std::string> choices = {site.string(), hostile.string(), (scratch.path() / "gone").string()};
  auto model = LocalFoldersSectionModel::create(store, queue, *background);
  LocalFoldersSection section(model, [&](Gtk::Widget&, std::function<void(std::optional<std::string>)> chosen) {
    const std::string next = choices.front();
    choices.erase(choices.begin());
    chosen(next);
  });
  show(section);
  EXPECT_TRUE(findLabel(section, "No local folders approved yet."));
  session.screenshot("settings-folders-empty");

  for (int i = 0; i < 3; ++i) {
    section.addButton().clicked();
    // The two folders are confirmed with a click, as a person gives it.
    if (i < 2) click(*findButton(*openConfirmation(), "Approve"), "the confirmation's Approve button");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return model->content().addEnabled; }, "adding is possible again"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return section.addButton().is_sensitive(); }, "Add is enabled"));
    EXPECT_TRUE(section.addButton().is_sensitive());
  }
  ASSERT_EQ(store->folders().size(), 2u);
  store->setReadOnly(store->folders()[0].id, true);
  ASSERT_TRUE(
      test::runMainLoopUntil([&] { return findButton(section, "Read-only") && findButton(section, "Read & write"); },
                             "one folder shows it is read-only"));
  EXPECT_TRUE(findLabel(section, "site"));
  // Where each folder is, never the agent's id for it.
  for (const LocalFolderRow& row : model->content().rows) {
    EXPECT_TRUE(findLabel(section, row.detail)) << row.detail;
    EXPECT_EQ(row.detail.find(row.id), std::string::npos) << row.detail;
  }
  EXPECT_FALSE(showsTextWith(section, "fld_"));
  // The hostile name stays on one line.
  EXPECT_TRUE(findLabel(section, "notes\\nrm -rf ~"));
  EXPECT_TRUE(findLabel(section,
                        "Could not approve folder: Selected path is not an existing directory. "
                        "Chosen: " +
                            (scratch.path() / "gone").string()));
  EXPECT_TRUE(findButton(section, "Read-only"));
  EXPECT_TRUE(findButton(section, "Read & write"));
  session.screenshot("settings-folders");

  // Switched and removed with clicks: the rows go under the pointer.
  click(*findButton(section, "Read & write"), "the second folder's access button");
  ASSERT_TRUE(test::runMainLoopUntil([&] { return store->folders()[1].readOnly; }, "the second folder is read-only"));
  ASSERT_TRUE(test::runMainLoopUntil([&] { return !findButton(section, "Read & write"); }, "the rows are redrawn"));
  click(*findButton(section, "Remove"), "the first folder's Remove button");
  ASSERT_TRUE(test::runMainLoopUntil([&] { return store->folders().size() == 1; }, "the first folder is removed"));
  ASSERT_TRUE(test::runMainLoopUntil([&] { return findLabel(section, "site") == nullptr; }, "its row goes"));
  click(*findButton(section, "Remove"), "the last folder's Remove button");
  ASSERT_TRUE(test::runMainLoopUntil([&] { return findLabel(section, "No local folders approved yet."); },
                                     "the empty text is back"));
}

// "Recent" holds another folder and one is highlighted in the list; the user
// types the folder meant and leaves the field before approving: the typed
// one is approved, after the user saw its whole path.
TEST_F(SettingsSections, TheFolderChooserApprovesTheTypedFolder) {
  SystemClock clock;
  auto store = std::make_shared<LocalWorkspaceStore>(*defaults, queue, clock);
  const auto home = session.scratch() / "home";
  const auto meant = home / "projects" / "wanted";
  const auto highlighted = home / "NativeMessagingHosts";
  const auto recent = scratch.path() / "recent-folder";
  for (const auto& folder : {meant, highlighted, recent}) std::filesystem::create_directories(folder);
  ASSERT_NO_FATAL_FAILURE(recordRecentFolders({recent}));
  LocalFoldersSection section(LocalFoldersSectionModel::create(store, queue, *background));
  show(section);
  Gtk::FileChooserDialog* chooser = openChooser(section);
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->get_action(), Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_TRUE(chooser->get_modal());
  EXPECT_EQ(chooser->get_transient_for(), window.get());
  EXPECT_TRUE(findButton(*chooser, "Approve Folder"));
  EXPECT_TRUE(findLabel(*chooser, "Choose a local folder or repository Brivanta may work in."));
  // The home folder, not "Recent" (where no folder is current).
  EXPECT_EQ(chooser->get_current_folder(), home.string());

  chooser->select_filename(highlighted.string());
  ASSERT_TRUE(test::runMainLoopUntil([&] { return chooser->get_filename() == highlighted.string(); },
                                     "a folder is highlighted"));
  // Ctrl+L, the path typed, and the focus back in the list.
  typeLocation(*chooser, meant.string());
  Gtk::Widget* list = findType(*chooser, GTK_TYPE_TREE_VIEW);
  ASSERT_TRUE(list);
  list->grab_focus();
  test::drainMainLoop();
  session.screenshot("settings-folders-chooser");
  click(*findButton(*chooser, "Approve Folder"), "the chooser's Approve Folder button");

  Gtk::MessageDialog* confirmation = openConfirmation();
  EXPECT_EQ(confirmation->property_text().get_value(), "Approve this folder?");
  EXPECT_EQ(confirmation->property_secondary_text().get_value(),
            meant.string() +
                "\n\nAccess: read & write. The agent can read, create and edit files in this folder. You can make "
                "it read-only in the list.");
  EXPECT_TRUE(store->folders().empty());
  session.screenshot("settings-folders-confirmation");
  click(*findButton(*confirmation, "Approve"), "the confirmation's Approve button");
  ASSERT_TRUE(test::runMainLoopUntil([&] { return store->folders().size() == 1; }, "a folder is approved"));
  EXPECT_EQ(store->folders()[0].displayName, "wanted");
  EXPECT_TRUE(store->folders()[0].pathSummary.ends_with("/projects/wanted")) << store->folders()[0].pathSummary;
  EXPECT_FALSE(store->folders()[0].readOnly);
}

// A mistyped name (a letter's case) names no folder: the chooser makes none,
// neither on Approve nor on Cancel, and the section says which path was
// refused.
TEST_F(SettingsSections, TheFolderChooserCreatesNoFolder) {
  SystemClock clock;
  auto store = std::make_shared<LocalWorkspaceStore>(*defaults, queue, clock);
  const auto home = session.scratch() / "home";
  std::filesystem::create_directories(home / "Größe Übersicht");
  const auto mistyped = home / "Größe übersicht";
  LocalFoldersSection section(LocalFoldersSectionModel::create(store, queue, *background));
  show(section);

  for (const std::string button : {"Cancel", "Approve Folder"}) {
    SCOPED_TRACE(button);
    Gtk::FileChooserDialog* chooser = openChooser(section);
    ASSERT_TRUE(chooser);
    typeLocation(*chooser, "Größe übersicht");
    click(*findButton(*chooser, button), "the chooser's " + button + " button");
    ASSERT_TRUE(test::runMainLoopUntil([] { return !aChooserIsOpen(); }, "the chooser closes"));
    EXPECT_FALSE(std::filesystem::exists(mistyped));
  }
  ASSERT_TRUE(test::runMainLoopUntil(
      [&] {
        return findLabel(section,
                         "Could not approve folder: Selected path is not an existing directory. "
                         "Chosen: " +
                             mistyped.string()) != nullptr;
      },
      "the section names the path refused"));
  EXPECT_TRUE(store->folders().empty());
  EXPECT_FALSE(std::filesystem::exists(mistyped));
}

// The chooser's "Recent" view with folders in it, used as a person does:
// a path typed over it, each row clicked, the keys of a list, a row's menu,
// a letter typed (which opens the location field), a double-click (which
// opens the folder), and the view left again: no toolkit complaint.
TEST_F(SettingsSections, TheFolderChoosersRecentViewTakesClicks) {
  SystemClock clock;
  auto store = std::make_shared<LocalWorkspaceStore>(*defaults, queue, clock);
  // Folders in places of their own: the view lists the folders they are in.
  std::vector<std::filesystem::path> recent;
  for (const char* place : {"a/recent-one", "b/recent-two", "c/recent-three"}) {
    recent.push_back(session.scratch() / "recent" / place);
    std::filesystem::create_directories(recent.back());
  }
  ASSERT_NO_FATAL_FAILURE(recordRecentFolders(recent));
  LocalFoldersSection section(LocalFoldersSectionModel::create(store, queue, *background));
  show(section);
  Gtk::FileChooserDialog* chooser = openChooser(section);
  ASSERT_TRUE(chooser);

  Gtk::TreeView* list = nullptr;
  // The names of the rows the list shows.
  const auto listed = [&] {
    std::vector<std::string> names;
    if (!list || !list->get_model()) return names;
    for (const auto& row : list->get_model()->children()) {
      Glib::ustring name;
      row.get_value(0, name);
      names.push_back(name);
    }
    return names;
  };
  // Alt+R, the chooser's key for its recent folders. The chord goes to the
  // window under the pointer as the X server has it then: on a busy machine
  // it can come before the chooser takes keys again, so it is pressed anew
  // while the view has not switched (a second press there changes nothing).
  const auto showRecent = [&] {
    // The toolkit opens a folder in steps that end on the main loop (it
    // looks at the folder, lists it, then puts the list in the view), each
    // whatever view was asked for meanwhile: a folder still opening when
    // "Recent" is asked for puts its own rows over the recent ones. Its busy
    // pointer shows while it opens one.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !chooser->get_window()->get_cursor(); },
                                       "the chooser has listed its folder"));
    const auto [middleX, middleY] = test::middleOf(*chooser);
    auto pressed = std::chrono::steady_clock::time_point{};
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
          if (chooser->get_current_folder().empty()) return true;
          if (std::chrono::steady_clock::now() - pressed > 5s) {
            test::pressChord(session.display(), middleX, middleY, {"Alt_L", "r"});
            pressed = std::chrono::steady_clock::now();
          }
          return false;
        },
        "the recent view shows"));
    // Its rows come as the toolkit has looked at each folder.
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
          list = dynamic_cast<Gtk::TreeView*>(findType(*chooser, GTK_TYPE_TREE_VIEW));
          return list && chooser->get_current_folder().empty() && list->get_model() &&
                 list->get_model()->children().size() == recent.size();
        },
        "the recent folders are listed"))
        << ::testing::PrintToString(listed()) << " listed of " << Gtk::RecentManager::get_default()->get_items().size()
        << " recently used";
    test::drainMainLoop();
  };
  // Where `row` of the list is drawn, on screen.
  const auto rowOnScreen = [&](int row) {
    Gdk::Rectangle cell;
    list->get_cell_area(Gtk::TreePath(std::to_string(row)), *list->get_column(0), cell);
    int x = 0, y = 0, originX = 0, originY = 0;
    list->convert_bin_window_to_widget_coords(cell.get_x() + cell.get_width() / 2, cell.get_y() + cell.get_height() / 2,
                                              x, y);
    list->translate_coordinates(*chooser, x, y, x, y);
    chooser->get_window()->get_origin(originX, originY);
    return std::pair{originX + x, originY + y};
  };

  ASSERT_NO_FATAL_FAILURE(showRecent());
  session.screenshot("settings-folders-chooser-recent");
  {
    // A path typed over the list: its first key opens the location field,
    // and every key after it goes into it, also those that come before the
    // field has been drawn (as here, where all of them are in at once).
    const auto [x, y] = rowOnScreen(0);
    test::clickAt(session.display(), x, y);
    test::drainMainLoop();
    test::pressKeys(session.display(), x, y, {"slash", "x", "y", "z"});
    Gtk::Entry* field = nullptr;
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] {
          field = dynamic_cast<Gtk::Entry*>(findTypeNamed(*chooser, "GtkFileChooserEntry"));
          return field && field->get_mapped() && field->get_text() == "/xyz";
        },
        "the typed path is in the location field"))
        << (field ? std::string(field->get_text()) : std::string("no location field"));
    test::drainMainLoop();
  }
  ASSERT_NO_FATAL_FAILURE(showRecent());
  for (int row = 0; row < static_cast<int>(recent.size()); ++row) {
    const auto [x, y] = rowOnScreen(row);
    test::clickAt(session.display(), x, y);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !chooser->get_filename().empty(); }, "a recent folder is picked"));
    test::drainMainLoop();
  }
  {
    const auto [x, y] = rowOnScreen(0);
    test::pressKeys(session.display(), x, y, {"Down", "Up", "End", "Home"});
    test::drainMainLoop();
    // The row's menu, and away again.
    test::clickAt(session.display(), x, y, 3);
    test::drainMainLoop();
    test::pressKeys(session.display(), x, y, {"Escape"});
    test::drainMainLoop();
    // A letter opens the location field, in a listed folder.
    test::pressKeys(session.display(), x, y, {"r"});
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !chooser->get_current_folder().empty(); },
                                       "typing leaves the recent folders"));
    test::drainMainLoop();
  }
  ASSERT_NO_FATAL_FAILURE(showRecent());
  {
    // The folder the second row lists, by its own name in the folder above.
    std::string name;
    list->get_model()->children()[1]->get_value(0, name);
    const auto opened = std::find_if(recent.begin(), recent.end(),
                                     [&](const auto& folder) { return folder.parent_path().filename() == name; });
    ASSERT_NE(opened, recent.end()) << name;
    const auto [x, y] = rowOnScreen(1);
    test::clickAt(session.display(), x, y, 1, 2);
    // The folder opens: it is the chooser's, its rows show, and it is done.
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
          list = dynamic_cast<Gtk::TreeView*>(findType(*chooser, GTK_TYPE_TREE_VIEW));
          const auto names = listed();
          return chooser->get_current_folder() == opened->parent_path().string() &&
                 std::find(names.begin(), names.end(), opened->filename().string()) != names.end() &&
                 !chooser->get_window()->get_cursor();
        },
        "a double-click opens the folder"))
        << "at " << chooser->get_current_folder() << ", listing " << ::testing::PrintToString(listed());
    test::drainMainLoop();
  }
  ASSERT_NO_FATAL_FAILURE(showRecent());
  click(*findButton(*chooser, "Cancel"), "the chooser's Cancel button");
  ASSERT_TRUE(test::runMainLoopUntil([] { return !aChooserIsOpen(); }, "the chooser closes"));
  EXPECT_TRUE(store->folders().empty());
}

TEST_F(SettingsSections, MacCapabilities) {
  auto capabilities = std::make_shared<MacCapabilityStore>(*defaults);
  capabilities->setEnabled(MacCapability::shortcuts, true);
  capabilities->setEnabled(MacCapability::calendar, true);
  capabilities->allowShortcut("Morning routine");
  const std::string longName = "Quarterly board pack: pull every dashboard, fill the slides and mail them to finance";
  capabilities->allowShortcut(longName);
  capabilities->setCalendar("team", true);
  MacCapabilitiesSection section(MacCapabilitiesSectionModel::create({
      .store = capabilities,
      .queue = queue,
      .background = *background,
      .listShortcuts =
          [](std::stop_token) {
            return MacShortcutListing{{"Morning routine", "Focus", "Commute"}, false};
          },
      .events = std::make_shared<GrantedEvents>(),
      .shortcutsFolder = scratch.path() / "Shortcuts",
  }));
  show(section);
  ASSERT_TRUE(test::runMainLoopUntil([&] { return findLabel(section, "Team standup") != nullptr; },
                                     "the calendars are listed"));

  // The switches name what does the work on this desktop, and where.
  EXPECT_TRUE(findLabel(section, "File search"));
  EXPECT_TRUE(findLabel(section, "Shortcuts"));
  EXPECT_FALSE(findLabel(section, "Spotlight search"));
  EXPECT_FALSE(findLabel(section, "Apple Shortcuts"));
  EXPECT_TRUE(findLabel(section, "Sees the names of the programs in " + (scratch.path() / "Shortcuts/").string() +
                                     ". Runs only the ones you allow below, and asks every time."));
  // A name too long for the row is cut, and its tooltip holds all of it.
  Gtk::Label* cut = findLabel(section, longName);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cutText(*cut), longName);
  EXPECT_TRUE(cut->get_has_tooltip());
  EXPECT_EQ(cutText(*findLabel(section, "Morning routine")), std::nullopt);

  // Typing keeps the field and its focus.
  Gtk::Entry* field = section.shortcutNameField();
  ASSERT_TRUE(field);
  field->grab_focus();
  field->set_text("Eve");
  test::drainMainLoop();
  field->set_text("Evening");
  test::drainMainLoop();
  EXPECT_EQ(section.shortcutNameField(), field);
  EXPECT_TRUE(field->is_focus());
  field->activate();
  ASSERT_TRUE(test::runMainLoopUntil([&] { return field->get_text().empty(); }, "the field empties"));
  EXPECT_EQ(field->get_text(), "");
  EXPECT_EQ(capabilities->allowedShortcuts(), (std::vector<std::string>{"Morning routine", longName, "Evening"}));

  Gtk::Button* choose = findButton(section, "Choose from my shortcuts");
  ASSERT_TRUE(choose);
  choose->clicked();
  ASSERT_TRUE(test::runMainLoopUntil([&] { return findButton(section, "Allow one of my shortcuts") != nullptr; },
                                     "the shortcuts are listed"));
  session.screenshot("settings-mac-capabilities");

  // Switching Shortcuts off takes its section away; on again, it starts afresh.
  section.capabilitySwitch(MacCapability::shortcuts).set_active(false);
  ASSERT_TRUE(test::runMainLoopUntil([&] { return !section.shortcutNameField(); }, "the Shortcuts section goes"));
  EXPECT_FALSE(section.shortcutNameField());
  EXPECT_FALSE(findLabel(section, "Allowed shortcuts"));
  section.capabilitySwitch(MacCapability::shortcuts).set_active(true);
  ASSERT_TRUE(test::runMainLoopUntil([&] { return findButton(section, "Choose from my shortcuts") != nullptr; },
                                     "the Shortcuts section comes back"));
  EXPECT_TRUE(findButton(section, "Choose from my shortcuts"));
}

// The calendar for deadlines is chosen in the section, kept in the settings,
// and named under the run once its deadline is added; in either convention
// of the user's dates.
TEST_F(SettingsSections, RunDeadlines) {
  const char* saved = std::getenv("LC_ALL");
  const std::string restore = saved ? saved : "";
  const std::pair<const char*, const char*> locales[] = {{test::kPeriodDecimalLocale, "Dec 18, 2026"},
                                                         {test::kCommaDecimalLocale, "18.12.2026"}};
  for (const auto& [locale, date] : locales) {
    SCOPED_TRACE(locale);
    // The user's dates as a desktop session names them.
    ::setenv("LC_ALL", locale, 1);
    test::ScopedLocale scoped(locale);
    defaults->remove(RunDeadlinesModel::kCalendarKey);
    NullCaptureInbox inbox(queue);
    inbox.targets().set({
        InputRequestItem{"run_1", "req_1", "Q4 weekly review", "Acme", CapturePurpose::weeklyReviewMetrics},
        InputRequestItem{"run_2", "req_2", "Ops review", "Acme", CapturePurpose::weeklyReviewMetrics},
    });
    std::atomic<int> adds = 0;
    std::optional<std::string> addedTo;
    auto parts = RunDeadlinesModel::Parts{
        .queue = queue,
        .background = *background,
        .inbox = inbox,
        .defaults = *defaults,
        .isPaired = [] { return true; },
        .fetchDeadline =
            [](const std::string& runId, std::stop_token) {
              return std::optional<std::string>(runId == "run_1" ? "2026-12-18T17:00:00Z" : "2026-12-21T09:30:00Z");
            },
        .addToCalendar =
            [&](const RunDeadlineEvent& event, std::stop_token) {
              ++adds;
              return std::string(event.calendarId == "work" ? "Work" : "Home");
            },
        .isInCalendar = {},
        .serverOrigin = "https://brivanta.example",
        .pairedWorkspaceSlug = [] { return std::optional<std::string>(); },
        .workspaceSlug = [] { return std::optional<std::string>("acme"); },
        .formatDate = {},
        .calendars =
            [](std::stop_token) {
              return DeadlineCalendars{{{"home", "Home"}, {"work", "Work"}}, std::nullopt};
            },
    };
    RunDeadlinesSection section(RunDeadlinesModel::create(parts));
    show(section);
    // Coming on screen starts the pass and lists the calendars.
    ASSERT_TRUE(
        test::runMainLoopUntil([&] { return findLabel(section, "Ops review") != nullptr; }, "the runs are listed"));
    Gtk::ComboBoxText* choice = nullptr;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
          choice = findChild<Gtk::ComboBoxText>(section);
          return choice && choice->get_mapped();
        },
        "the calendars are offered"));
    EXPECT_EQ(choice->get_active_id(), "") << "several calendars, none the default: nothing is chosen for the user";
    choice->set_active_id("work");  // as the user picks it
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return defaults->string(RunDeadlinesModel::kCalendarKey) == std::optional<std::string>("work"); },
        "the choice is kept"));
    Gtk::Button* add = findButton(section, "Add deadline to Calendar");
    ASSERT_TRUE(add);
    add->clicked();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return findLabel(section, "Added to \u201CWork\u201D") != nullptr; },
                                       "the deadline is added"));
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(choice->get_active_id(), "work");
    EXPECT_TRUE(showsTextWith(section, date));
    ASSERT_TRUE(test::runMainLoopUntilPainted(*window, "the added deadline is drawn"));
    session.screenshot(std::string("settings-calendar-deadlines-") + locale);
    window.reset();
  }
  if (saved) {
    ::setenv("LC_ALL", restore.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
}

// A section's failure line keeps its room: the section is as tall with it as
// before it came, so nothing under it moves.
TEST_F(SettingsSections, AFailureKeepsItsRoomInItsSection) {
  NullCaptureInbox inbox(queue);
  inbox.targets().set(
      {InputRequestItem{"run_1", "req_1", "Q4 weekly review", "Acme", CapturePurpose::weeklyReviewMetrics}});
  SystemClock clock;
  auto store = std::make_shared<LocalWorkspaceStore>(*defaults, queue, clock);
  // A refusal names the path: a long one at that.
  const auto gone = scratch.path() / "a folder that was moved away in the meantime" / "Größe Übersicht";
  const std::string addDeadline = "Add deadline to Calendar";
  struct Case {
    const char* name;
    std::function<std::unique_ptr<Gtk::Widget>()> make;
    // What the section shows once it is ready.
    std::optional<std::string> ready;
    std::function<void(Gtk::Widget&)> fail;
  };
  const Case cases[] = {
      {"a folder refused",
       [&]() -> std::unique_ptr<Gtk::Widget> {
         return std::make_unique<LocalFoldersSection>(
             LocalFoldersSectionModel::create(store, queue, *background),
             [&](Gtk::Widget&, std::function<void(std::optional<std::string>)> chosen) { chosen(gone.string()); });
       },
       std::nullopt, [](Gtk::Widget& section) { dynamic_cast<LocalFoldersSection&>(section).addButton().clicked(); }},
      {"a deadline the calendar refused",
       [&]() -> std::unique_ptr<Gtk::Widget> {
         return std::make_unique<RunDeadlinesSection>(RunDeadlinesModel::create({
             .queue = queue,
             .background = *background,
             .inbox = inbox,
             .defaults = *defaults,
             .isPaired = [] { return true; },
             .fetchDeadline = [](const std::string&,
                                 std::stop_token) { return std::optional<std::string>("2026-12-18T17:00:00Z"); },
             .addToCalendar = [](const RunDeadlineEvent&, std::stop_token) -> std::string {
               throw std::runtime_error(
                   "The calendar service isn’t running. Start Evolution Data Server, or add a calendar in your "
                   "desktop’s online accounts.");
             },
             .isInCalendar = {},
             .serverOrigin = "https://brivanta.example",
             .pairedWorkspaceSlug = [] { return std::optional<std::string>(); },
             .workspaceSlug = [] { return std::optional<std::string>("acme"); },
             .formatDate = {},
         }));
       },
       addDeadline, [&](Gtk::Widget& section) { findButton(section, addDeadline)->clicked(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto section = c.make();
    show(*section);
    if (c.ready) {
      ASSERT_TRUE(test::runMainLoopUntil([&] { return findButton(*section, *c.ready) != nullptr; }, *c.ready));
      ASSERT_TRUE(test::runMainLoopUntilPainted(*window, "the section is drawn"));
    }
    const auto failureShown = [&] {
      bool shown = false;
      const std::function<void(Gtk::Widget&)> look = [&](Gtk::Widget& widget) {
        if (auto* notice = dynamic_cast<NoticeLabel*>(&widget); notice && notice->get_mapped() && notice->notice()) {
          shown = true;
        }
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
          for (Gtk::Widget* child : container->get_children()) look(*child);
        }
      };
      look(*section);
      return shown;
    };
    EXPECT_FALSE(failureShown());
    const int before = section->get_allocated_height();
    c.fail(*section);
    ASSERT_TRUE(test::runMainLoopUntil(failureShown, "the failure shows"));
    ASSERT_TRUE(test::runMainLoopUntilPainted(*window, "the failure is drawn"));
    EXPECT_EQ(section->get_allocated_height(), before);
    session.screenshot(std::string("settings-section-failure-") + (c.ready ? "deadlines" : "folders"));
    window.reset();
  }
}

// What the section says where it lists no run: the runs not loaded, this
// computer not paired, signed out; and a calendar service that does not
// answer, said as soon as the calendars are listed.
TEST_F(SettingsSections, RunDeadlinesWhereNoRunIsListed) {
  struct Case {
    const char* name;
    bool loadFailed;
    bool paired;
    bool signedIn;
    bool serviceAnswers;
    std::string says;
  };
  const std::string stopped =
      "The calendar service, Evolution Data Server, isn\u2019t answering. Start it with \u201Csystemctl --user start "
      "evolution-source-registry evolution-calendar-factory\u201D, or install the evolution-data-server package if "
      "it\u2019s missing.";
  const Case cases[] = {
      {"load-failed", true, true, true, true, std::string(RunDeadlinesModel::kLoadFailed)},
      {"not-paired", false, false, true, true, std::string(RunDeadlinesModel::kNotPaired)},
      {"signed-out", false, false, false, true, std::string(RunDeadlinesModel::kSignedOut)},
      {"service-stopped", false, true, true, false, stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NullCaptureInbox inbox(queue);
    // Runs from before an unpairing or a sign-out are not listed.
    if (!c.loadFailed) {
      inbox.targets().set(
          {InputRequestItem{"run_1", "req_1", "Q4 weekly review", "Acme", CapturePurpose::weeklyReviewMetrics}});
    }
    inbox.targetsLoadFailed().set(c.loadFailed);
    RunDeadlinesSection section(RunDeadlinesModel::create({
        .queue = queue,
        .background = *background,
        .inbox = inbox,
        .defaults = *defaults,
        .isPaired = [&] { return c.paired; },
        .fetchDeadline = [](const std::string&,
                            std::stop_token) { return std::optional<std::string>("2026-12-18T17:00:00Z"); },
        .addToCalendar = [](const RunDeadlineEvent&, std::stop_token) { return std::string(); },
        .isInCalendar = {},
        .serverOrigin = "https://brivanta.example",
        .pairedWorkspaceSlug = [] { return std::optional<std::string>(); },
        .workspaceSlug = [] { return std::optional<std::string>(); },
        .formatDate = {},
        .calendars = [&](std::stop_token) -> DeadlineCalendars {
          if (!c.serviceAnswers) throw std::runtime_error(stopped);
          return {{{"home", "Home"}}, std::string("home")};
        },
        .isSignedIn = [&] { return c.signedIn; },
    }));
    show(section);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return findLabel(section, c.says) != nullptr; }, c.says));
    EXPECT_FALSE(findLabel(section, "No runs are waiting for evidence."));
    if (c.serviceAnswers) {
      EXPECT_FALSE(findLabel(section, "Q4 weekly review"));
    } else {
      ASSERT_TRUE(test::runMainLoopUntil([&] { return findButton(section, "Add deadline to Calendar") != nullptr; },
                                         "the run is listed"));
    }
    ASSERT_TRUE(test::runMainLoopUntilPainted(*window, "the section is drawn"));
    session.screenshot(std::string("settings-calendar-") + c.name);
    window.reset();
  }
}

}  // namespace
}  // namespace bv
