#include "evidence/views/evidence_review_window.h"

#include "evidence/views/evidence_style.h"

namespace bv {

namespace {

Gtk::Label* label(const std::string& text, const char* cssClass = nullptr) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  l->set_line_wrap(true);
  if (cssClass) l->get_style_context()->add_class(cssClass);
  return l;
}

}  // namespace

GtkEvidenceReviewWindow::GtkEvidenceReviewWindow(LocalEvidenceCenter& center) : center_(center) {
  set_title(review_texts::kWindowTitle);
  set_default_size(640, 560);
  set_size_request(600, 480);
  set_position(Gtk::WIN_POS_CENTER);
  applyEvidenceStyle(*this);
  add(root_);
  signal_delete_event().connect([this](GdkEventAny*) {
    hide();
    return true;
  });
  subscriptions_.push_back(center_.presented().subscribe([this](const auto& item) { presentedChanged(item); }));
  subscriptions_.push_back(center_.targets().subscribe([this](const auto&) { refreshTargets(); }));
  subscriptions_.push_back(center_.submitting().subscribe([this](bool) { refreshState(); }));
  subscriptions_.push_back(center_.reviewNotice().subscribe([this](const auto&) { refreshState(); }));
  presentedChanged(center_.presented().get());
}

GtkEvidenceReviewWindow::~GtkEvidenceReviewWindow() = default;

void GtkEvidenceReviewWindow::show() {
  show_all();
  present();
}

void GtkEvidenceReviewWindow::presentedChanged(const std::optional<LocalEvidenceItem>& item) {
  // The same item again (after a failed submission): the editor keeps the edits.
  if (item && editor_ && editor_->itemId() == item->id) return;
  for (auto* child : root_.get_children()) root_.remove(*child);
  editor_.reset();
  targetsBox_ = nullptr;
  picker_ = nullptr;
  notice_ = nullptr;
  confirm_ = nullptr;
  discard_ = nullptr;
  if (!item) {
    auto* empty = label(review_texts::kNothingWaiting, "bv-secondary");
    empty->set_xalign(0.5);
    empty->set_vexpand(true);
    root_.pack_start(*empty, Gtk::PACK_EXPAND_WIDGET);
    root_.show_all();
    return;
  }
  buildEditor(*item);
}

void GtkEvidenceReviewWindow::buildEditor(const LocalEvidenceItem& item) {
  editor_ = std::make_unique<EvidenceEditorModel>(item, center_.targets().get());
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  box->set_border_width(20);

  auto* headline = label(reviewHeadline(item.sourceKind));
  Pango::AttrList bold;
  auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
  bold.insert(weight);
  headline->set_attributes(bold);
  box->pack_start(*headline, Gtk::PACK_SHRINK);

  auto* source = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  source->pack_start(*label(item.sourceName), Gtk::PACK_SHRINK);
  source->pack_start(*label(item.capturedAt, "bv-secondary"), Gtk::PACK_SHRINK);
  box->pack_start(*source, Gtk::PACK_SHRINK);

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_min_content_height(140);
  scroller->set_max_content_height(260);
  scroller->set_propagate_natural_height(true);
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_column_spacing(8);
  grid->set_row_spacing(6);
  int column = 0;
  for (const char* title : review_texts::kColumns) grid->attach(*label(title, "bv-secondary"), column++, 0);
  auto& rows = editor_->rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int top = static_cast<int>(i) + 1;
    struct Field {
      std::string EvidenceField::*member;
      const char* placeholder;
      int width;
    };
    const Field fields[] = {{&EvidenceField::label, "Metric", -1},
                            {&EvidenceField::valueText, "Value", 90},
                            {&EvidenceField::unit, "Unit", 80}};
    int col = 0;
    auto* problem = label("", "bv-notice");
    const auto showProblem = [this, i, problem] {
      if (editor_ && i < editor_->rows().size()) problem->set_text(editor_->rowProblem(i).value_or(""));
    };
    for (const auto& field : fields) {
      Gtk::Entry* entry = nullptr;
      if (field.member == &EvidenceField::unit) {
        // A unit the user picks, or types.
        auto* units = Gtk::make_managed<Gtk::ComboBoxText>(true);
        for (const auto& [raw, unit] : kMetricUnitRawValues) units->append(std::string(raw));
        entry = units->get_entry();
        units->set_size_request(field.width, -1);
        grid->attach(*units, col++, top);
      } else {
        entry = Gtk::make_managed<Gtk::Entry>();
        grid->attach(*entry, col++, top);
      }
      entry->set_placeholder_text(field.placeholder);
      entry->set_text(rows[i].*(field.member));
      if (field.width > 0) {
        entry->set_size_request(field.width, -1);
        entry->set_width_chars(8);
      } else {
        entry->set_hexpand(true);
      }
      entry->signal_changed().connect([this, i, member = field.member, entry, showProblem] {
        if (editor_ && i < editor_->rows().size()) editor_->rows()[i].*member = entry->get_text();
        showProblem();
      });
    }
    auto* observed = label(rows[i].observedAt, "bv-secondary");
    observed->set_size_request(150, -1);
    grid->attach(*observed, col++, top);
    grid->attach(*problem, col, top);
    showProblem();
  }
  scroller->add(*grid);
  box->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);

  auto* where = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  where->pack_start(*label(review_texts::kWhereItGoes), Gtk::PACK_SHRINK);
  for (const auto& [key, text] : kDestinationCopy) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    row->pack_start(*Gtk::make_managed<Gtk::Image>("object-select-symbolic", Gtk::ICON_SIZE_MENU), Gtk::PACK_SHRINK);
    row->pack_start(*label(std::string(text)), Gtk::PACK_SHRINK);
    where->pack_start(*row, Gtk::PACK_SHRINK);
  }
  box->pack_start(*where, Gtk::PACK_SHRINK);

  targetsBox_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  box->pack_start(*targetsBox_, Gtk::PACK_SHRINK);
  notice_ = label("", "bv-notice");
  notice_->set_no_show_all(true);
  box->pack_start(*notice_, Gtk::PACK_SHRINK);
  box->pack_start(*label(review_texts::kNothingLeft, "bv-secondary"), Gtk::PACK_SHRINK);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  discard_ = Gtk::make_managed<Gtk::Button>(review_texts::kDiscard);
  discard_->signal_clicked().connect([this] { center_.discardCurrent(); });
  confirm_ = Gtk::make_managed<Gtk::Button>(review_texts::kConfirm);
  confirm_->get_style_context()->add_class("suggested-action");
  confirm_->set_can_default(true);
  confirm_->signal_clicked().connect([this] {
    if (!editor_) return;
    const auto target = editor_->confirmTarget(center_.targets().get());
    if (!target) return;
    center_.confirmCurrent(editor_->rows(), *target);
  });
  buttons->pack_start(*discard_, Gtk::PACK_SHRINK);
  buttons->pack_end(*confirm_, Gtk::PACK_SHRINK);
  box->pack_start(*buttons, Gtk::PACK_SHRINK);

  root_.pack_start(*box, Gtk::PACK_EXPAND_WIDGET);
  set_default(*confirm_);
  refreshTargets();
  root_.show_all();
  refreshState();
}

void GtkEvidenceReviewWindow::refreshTargets() {
  if (!editor_ || !targetsBox_) return;
  const auto targets = center_.targets().get();
  editor_->targetsChanged(targets);
  for (auto* child : targetsBox_->get_children()) targetsBox_->remove(*child);
  picker_ = nullptr;
  if (targets.empty()) {
    targetsBox_->pack_start(*label(review_texts::kNoWeeklyReview, "bv-secondary"), Gtk::PACK_SHRINK);
  } else {
    targetsBox_->pack_start(*label(review_texts::kPickerTitle), Gtk::PACK_SHRINK);
    picker_ = Gtk::make_managed<Gtk::ComboBoxText>();
    settingPicker_ = true;
    for (const auto& target : targets) picker_->append(target.inputRequestId, targetRowText(target));
    if (editor_->target()) picker_->set_active_id(*editor_->target());
    settingPicker_ = false;
    picker_->signal_changed().connect([this] {
      if (!settingPicker_ && editor_ && picker_) editor_->choose(picker_->get_active_id());
    });
    targetsBox_->pack_start(*picker_, Gtk::PACK_SHRINK);
  }
  targetsBox_->show_all();
  refreshState();
}

void GtkEvidenceReviewWindow::refreshState() {
  if (!confirm_) return;
  const bool submitting = center_.submitting().get();
  confirm_->set_label(EvidenceEditorModel::confirmTitle(submitting));
  confirm_->set_sensitive(EvidenceEditorModel::canConfirm(center_.targets().get(), submitting));
  const auto notice = center_.reviewNotice().get();
  notice_->set_text(notice.value_or(""));
  notice_->set_visible(notice.has_value());
}

}  // namespace bv
