/*
 * Builds the icon picker: a three-column grid of toggle-style radio buttons, one per variant the
 * store lists, each drawing its loaded image or a faint tile, with a ring around the selected one.
 * A click goes to store_.choose, and the store's selectedChanges come back through showSelected,
 * which updates selected_ and re-renders activation, label styling and drawing. Images load
 * asynchronously under cancellable_, and the destructor cancels it so no load callback runs after
 * the cells are gone. A theme look change only redraws, because the ring colour is read at draw
 * time.
 */
#include "app/settings/views/app_icon_picker.h"

#include "app/settings/views/async_image.h"
#include "theme/brand.h"
#include "ui/app_style.h"
#include "ui/brand_drawing.h"
#include "ui/label.h"

namespace bv {

namespace {

constexpr int kIcon = 64;
constexpr int kPadding = 4;
// 64 + 2 * 4 = 72 pixels: the icon with padding on each side, leaving room for the ring drawn at
// the cell's edge.
constexpr int kCell = kIcon + 2 * kPadding;

}  // namespace

AppIconPicker::AppIconPicker(AppIconStore& store, ThemeAppearanceStore& theme)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      store_(store),
      theme_(theme),
      note_(kLauncherNote),
      cancellable_(Gio::Cancellable::create()) {
  installAppStyle();
  grid_.set_column_spacing(12);
  grid_.set_row_spacing(12);
  grid_.set_column_homogeneous(true);
  grid_.set_halign(Gtk::ALIGN_CENTER);
  grid_.set_margin_top(4);
  grid_.set_margin_bottom(4);
  // Read before the cells are built, so addCell can switch on the current variant's button.
  selected_ = store_.selected();
  // Building the group switches buttons on and off: none of that is a choice.
  binding_.render([this] {
    Gtk::RadioButton::Group group;
    for (const auto& variant : AppIconStore::variants()) addCell(variant, group);
  });
  pack_start(grid_, Gtk::PACK_SHRINK);
  note_.set_line_wrap(true);
  note_.set_max_width_chars(48);
  note_.set_xalign(0);
  addStyle(note_, "bv-caption");
  addStyle(note_, "bv-secondary");
  pack_start(note_, Gtk::PACK_SHRINK);
  binding_.follow(store_.selectedChanges(), [this](const std::string& id) { showSelected(id); });
  show_all();
  binding_.follow(theme_.lookChanges(), [this](const ThemeLook&) {
    for (const auto& cell : cells_) cell->icon->queue_draw();
  });
}

AppIconPicker::~AppIconPicker() { cancellable_->cancel(); }

void AppIconPicker::addCell(const AppIconStore::Variant& variant, Gtk::RadioButton::Group& group) {
  // Taken before the push, so it is this cell's position; the fifth variant (index 4) lands in
  // column 1, row 1.
  const int index = static_cast<int>(cells_.size());
  auto cell = std::make_unique<Cell>();
  cell->id = variant.id;
  cell->button = Gtk::make_managed<Gtk::RadioButton>(group);
  cell->button->set_mode(false);
  cell->button->set_relief(Gtk::RELIEF_NONE);
  cell->button->get_style_context()->add_class("bv-icon-cell");
  cell->button->set_active(variant.id == selected_);
  cell->button->get_accessible()->set_name(variant.label + " app icon");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  cell->icon = Gtk::make_managed<Gtk::DrawingArea>();
  cell->icon->set_size_request(kCell, kCell);
  cell->icon->set_halign(Gtk::ALIGN_CENTER);
  cell->label = makeLabel(variant.label, {"bv-caption"}, {.centred = true});
  column->pack_start(*cell->icon, Gtk::PACK_SHRINK);
  column->pack_start(*cell->label, Gtk::PACK_SHRINK);
  cell->button->add(*column);
  // Stays valid after the move below: the vector moves the unique_ptr, not the Cell it points to.
  Cell* raw = cell.get();
  cell->icon->signal_draw().connect(
      [this, raw](const Cairo::RefPtr<Cairo::Context>& cr) { return drawCell(*raw, cr); });
  // GTK also signals the button being switched off: only the one that
  // came on is the user's choice.
  binding_.handle(cell->button->signal_toggled(), [this, raw] {
    if (raw->button->get_active()) store_.choose(raw->id);
  });
  if (auto file = store_.imageFile(variant.id)) {
    // The callback holds the raw pointer; the cancellation in the destructor keeps it from running
    // once the cells are destroyed.
    loadImageAsync(*file, cancellable_, [raw](Glib::RefPtr<Gdk::Pixbuf> image) {
      if (!image) return;
      // Scaled once to 64×64, so drawCell paints it at the padding offset without scaling on each
      // draw.
      raw->image = image->scale_simple(kIcon, kIcon, Gdk::INTERP_HYPER);
      raw->icon->queue_draw();
    });
  }
  grid_.attach(*cell->button, index % 3, index / 3);
  cells_.push_back(std::move(cell));
}

Gtk::RadioButton* AppIconPicker::cell(const std::string& id) {
  for (const auto& cell : cells_) {
    if (cell->id == id) return cell->button;
  }
  return nullptr;
}

void AppIconPicker::showSelected(const std::string& id) {
  selected_ = id;
  binding_.render([this] { renderSelected(); });
}

void AppIconPicker::renderSelected() {
  const std::string& id = selected_;
  for (const auto& cell : cells_) {
    const bool chosen = cell->id == id;
    // Only the chosen button is switched on; the radio group switches the previous one off by
    // itself.
    if (cell->button->get_active() != chosen && chosen) cell->button->set_active(true);
    auto style = cell->label->get_style_context();
    if (chosen) {
      style->remove_class("bv-secondary");
    } else {
      style->add_class("bv-secondary");
    }
    cell->icon->queue_draw();
  }
}

bool AppIconPicker::drawCell(const Cell& cell, const Cairo::RefPtr<Cairo::Context>& cr) {
  if (cell.image) {
    Gdk::Cairo::set_source_pixbuf(cr, cell.image, kPadding, kPadding);
    cr->paint();
  } else {
    const Gdk::RGBA fg = cell.icon->get_style_context()->get_color(cell.icon->get_state_flags());
    roundedSquare(cr, kPadding, kPadding, kIcon, 12);
    cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.1);
    cr->fill();
  }
  // Cells other than the selected one stop here, without a ring.
  if (cell.id != selected_) return true;
  Gdk::RGBA ring;
  // The ring's colour comes from the theme's tint when its hex parses, else the desktop's
  // selected-background colour, else a fixed blue.
  if (const auto tint = BrandColor::fromThemeHex(theme_.look().tint.value_or(""))) {
    ring.set_rgba(tint->red, tint->green, tint->blue, 1);
  } else if (!cell.icon->get_style_context()->lookup_color("theme_selected_bg_color", ring)) {
    ring.set_rgba(0.21, 0.52, 0.89, 1);
  }
  // A 2-pixel line centred one pixel inside the 72-pixel area covers its outermost two pixels.
  roundedSquare(cr, 1, 1, kCell - 2, 14);
  cr->set_line_width(2);
  Gdk::Cairo::set_source_rgba(cr, ring);
  cr->stroke();
  return true;
}

}  // namespace bv
