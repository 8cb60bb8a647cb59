/*
 * Builds and runs the QA test's screen. At creation it makes the background picture, a bar of four
 * shape buttons, a two-label results panel and a method panel of two guides with Start buttons,
 * placed by autoresizing, then starts the flow. The flow calls back through the host methods to
 * show or hide these in each phase, to store the result and to report each step to the delegate;
 * buttons and touches go straight to the flow. layoutSubviews fits the panels to the view's size,
 * and drawRect paints either the dithered test patterns or the results text, by the flow's state.
 */
#include "service/qatest/QATestView.h"

#include <cmath>

#include "platform/base/date.h"
#include "platform/base/log.h"
#include "platform/ui/image.h"
#include "platform/ui/touch.h"
#include "service/defaults/DefaultsKeys.h"
#include "service/qatest/QATestLayout.h"
#include "service/qatest/custBitmapContext.h"
#include "service/store/NorvaneQAService.h"

namespace service {
namespace {

// The screen's pictures live in the bundle's qatest folder.
ui::ImagePtr picture(const std::string& name) {
    return ui::Image::named("qatest/" + name);
}

// The "Start" buttons' title: dark on the light key, so it reads well.
constexpr gfx::Color kStartTitleColor{0.2f, 0.2f, 0.25f, 1};

}  // namespace

std::shared_ptr<QATestView> QATestView::create(NorvaneQAService* service) {
    // service_ is set before initQATest, so service() already returns it when the flow's start
    // calls back into the view.
    auto view = std::make_shared<QATestView>();
    view->service_ = service;
    view->initQATest();
    return view;
}

QATestView::QATestView(const gfx::Rect& frame) : ui::View(frame) {}

NorvaneQAService& QATestView::service() const {
    // With no service given at creation, the shared instance is used.
    return service_ ? *service_ : NorvaneQAService::sharedInstance();
}

std::shared_ptr<ui::Button> QATestView::makeButtonWithTitle(const std::string& title, int tag,
                                                            const gfx::Rect& frame) {
    // This does not add the button to any view; the caller puts it in the method panel. It starts
    // hidden, and a tap reaches setMethod with its tag.
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setTitle(title);
    button->setTitleColor(kStartTitleColor);
    button->addTarget(this, &QATestView::setMethod, ui::TouchUpInside);
    button->setTag(tag);
    button->setFrame(frame);
    button->setHidden(true);
    return button;
}

// The button is added to this view first and starts hidden; initQATest then moves each one into
// the bar. A tap reaches setAnswer with its tag.
std::shared_ptr<ui::Button> QATestView::makeButtonWithImage(const std::string& image, int tag,
                                                            const gfx::Rect& frame) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setImage(picture(image));
    button->addTarget(this, &QATestView::setAnswer, ui::TouchUpInside);
    button->setTag(tag);
    addSubview(button);
    button->setFrame(frame);
    button->setHidden(true);
    return button;
}

void QATestView::initQATest() {
    // Built while the view is still zero-sized. Autoresizing shares the view's growth equally
    // between a panel's two flexible margins, so each panel and the bar start centred on the
    // view's zero-sized origin: they then land centred (the bar on the bottom edge) whatever
    // size the view gets, and stay there as it turns.
    m_backgroundView = std::make_shared<ui::ImageView>(View::bounds());
    m_backgroundView->setImage(picture("background.png"));
    // The picture stays unscaled in the bottom-right corner, so layoutSubviews can take its height
    // as its distance from the view's bottom.
    m_backgroundView->setContentMode(ui::ContentMode::BottomRight);
    m_backgroundView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(m_backgroundView);
    // Sent to the back, so the bar and the panels are drawn over it.
    sendSubviewToBack(m_backgroundView.get());

    // The bar spans x -206 to 206 with its bottom at the origin; with flexible side and top
    // margins it ends up centred on the view's bottom edge.
    buttonBar_ = std::make_shared<ui::View>(gfx::Rect(-kQAButtonBarWidth / 2, -kQAButtonBarHeight,
                                                      kQAButtonBarWidth, kQAButtonBarHeight));
    buttonBar_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin |
                                    ui::FlexibleTopMargin);
    addSubview(buttonBar_);
    const ui::ImagePtr key = picture("button_small.png");
    // With no key picture, the keys get no background image.
    const ui::ImagePtr keyBackground = key ? key->stretchableImage(16, 16) : nullptr;
    struct Shape {
        std::shared_ptr<ui::Button>* button;
        const char* image;
        int tag;
    };
    // Pairs each button member with its picture and the answer tag it reports.
    const Shape shapes[] = {{&m_ovalHoriButton, "oval_hori_light.png", kAnswerHorizontalOval},
                            {&m_ovalVertButton, "oval_vert_light.png", kAnswerVerticalOval},
                            {&m_diskButton, "disk_light.png", kAnswerDisk},
                            {&m_questionMarkButton, "questionmark_light.png", kAnswerQuestionMark}};
    float x = 0;
    for (const Shape& s : shapes) {
        *s.button = makeButtonWithImage(s.image, s.tag,
                                        gfx::Rect(x, 0, kQAShapeButtonWidth, kQAShapeButtonHeight));
        (*s.button)->setBackgroundImage(keyBackground);
        buttonBar_->addSubview(*s.button);
        // Keys start every 114 points, at x = 0, 114, 228 and 342, so the last ends at 412, the
        // bar's width.
        x = std::trunc(x + kQAShapeButtonWidth + kQAShapeButtonGap);
    }

    // 500 by 300 centred on the origin; layoutSubviews later sets its top and height to fit its
    // two rows.
    auto resultsPanel = std::make_shared<ui::View>(gfx::Rect(-250, -150, 500, 300));
    resultsPanel->setAutoresizingMask(ui::FlexibleAllMargins);
    addSubview(resultsPanel);
    // It only shows text: touches go through it to the view (a tap on the results starts a
    // new check) and to the shape buttons it lies over during the test.
    resultsPanel->setUserInteractionEnabled(false);
    resultsPanel_ = resultsPanel;
    m_resultsTitleLabel = std::make_shared<ui::Label>(gfx::Rect(0, 0, 500, 100));
    m_resultsTitleLabel->setTextAlignment(ui::TextAlignment::Center);
    m_resultsTitleLabel->setBackgroundColor(gfx::Color::clear());
    m_resultsTitleLabel->setFont(gfx::Font::boldSystem(24));
    m_resultsTitleLabel->setText("Results");
    m_resultsTitleLabel->setHidden(true);
    resultsPanel->addSubview(m_resultsTitleLabel);
    m_resultsLabel = std::make_shared<ui::Label>(gfx::Rect(0, 100, 500, 100));
    m_resultsLabel->setTextAlignment(ui::TextAlignment::Center);
    m_resultsLabel->setBackgroundColor(gfx::Color::clear());
    // Two lines for the scores; layoutSubviews sizes this row from the line count.
    m_resultsLabel->setNumberOfLines(2);
    m_resultsLabel->setFont(gfx::Font::system(24));
    m_resultsLabel->setHidden(true);
    resultsPanel->addSubview(m_resultsLabel);

    // 500 by 600 centred on the origin; layoutSubviews replaces the frame with
    // qaMethodPanelLayout's.
    auto methodPanel = std::make_shared<ui::View>(gfx::Rect(-250, -300, 500, 600));
    methodPanel->setAutoresizingMask(ui::FlexibleAllMargins);
    addSubview(methodPanel);
    methodPanel_ = methodPanel;
    // The 16-point left and right caps keep their shape while the middle stretches to the button's
    // width.
    const ui::ImagePtr startBackground =
        key ? key->resizableImage(gfx::EdgeInsets{0, 16, 0, 16}) : nullptr;
    // Each guide is a hidden 500-point square at the panel's top-left, matching the full-size
    // layout.
    auto guide = [&](const char* image) {
        auto view = std::make_shared<ui::ImageView>(gfx::Rect(0, 0, 500, 500));
        view->setImage(picture(image));
        view->setHidden(true);
        methodPanel->addSubview(view);
        return view;
    };
    auto start = [&](int tag) {
        // The same frame qaMethodPanelLayout gives at full size: centred, 50 points below the
        // 500-point guide.
        auto button = makeButtonWithTitle("Start", tag, gfx::Rect(198, 550, 104, 39));
        button->setBackgroundImage(startBackground);
        button->setAutoresizingMask(ui::FlexibleAllMargins);
        methodPanel->addSubview(button);
        return button;
    };
    m_method1GuideView = guide("qatest_method1_guide.png");
    m_method1StartButton = start(kQAMethod1);
    m_method2GuideView = guide("qatest_method2_guide.png");
    m_method2StartButton = start(kQAMethod2);

    // Started last, once every subview that the flow's callbacks show or hide exists.
    flow_.initQATest();
}

void QATestView::setMethod(ui::Button& sender) {
    flow_.setMethod(sender.tag());
}

void QATestView::setAnswer(ui::Button& sender) {
    flow_.setAnswer(sender.tag());
}

void QATestView::touchesEnded(const ui::TouchSet& touches, const ui::Event&) {
    // With no touch in the set, the flow gets the origin point.
    const auto touch = touches.anyObject();
    flow_.touchesEnded(touch ? touch->locationInView(this) : gfx::Point{});
}

void QATestView::prepareMethodChoice() {
    m_backgroundView->setHidden(false);
    methodPanel_->setHidden(false);
    // A missing setting reads as empty and matches neither method, so then only the background and
    // the empty panel show.
    const std::string method =
        service().defaults().stringValue(defaults::kQATestMethod).value_or("");
    if (method == "METHOD1") {
        m_method1StartButton->setHidden(false);
        m_method1GuideView->setHidden(false);
    } else if (method == "METHOD2") {
        m_method2StartButton->setHidden(false);
        m_method2GuideView->setHidden(false);
    }
}

void QATestView::cleanupMethodChoice() {
    // With its pictures and buttons the panel goes too, so that it takes no touch meant for
    // a pattern or a shape button below it.
    methodPanel_->setHidden(true);
    m_method1StartButton->setHidden(true);
    m_method2StartButton->setHidden(true);
    m_method1GuideView->setHidden(true);
    m_method2GuideView->setHidden(true);
}

void QATestView::prepareMethod1() {
    // The picture is hidden during the step, so the patterns this view draws itself are not
    // covered by the subview.
    m_backgroundView->setHidden(true);
}

void QATestView::cleanupMethod1() {
    m_backgroundView->setHidden(false);
}

void QATestView::prepareMethod2() {
    // Method 2 also shows the four shape keys, through which the answers come.
    for (auto* b : {&m_ovalHoriButton, &m_ovalVertButton, &m_diskButton, &m_questionMarkButton}) {
        (*b)->setHidden(false);
    }
    m_backgroundView->setHidden(true);
}

void QATestView::cleanupMethod2() {
    m_backgroundView->setHidden(false);
    for (auto* b : {&m_ovalHoriButton, &m_ovalVertButton, &m_diskButton, &m_questionMarkButton}) {
        (*b)->setHidden(true);
    }
}

void QATestView::prepareShowResults(const std::string& text) {
    // The text is set before the labels show, so no stale scores appear.
    m_resultsLabel->setText(text);
    m_resultsTitleLabel->setHidden(false);
    m_resultsLabel->setHidden(false);
}

void QATestView::cleanupShowResults() {
    m_resultsTitleLabel->setHidden(true);
    m_resultsLabel->setHidden(true);
}

void QATestView::processResults(int32_t calibratedScore, int32_t uncalibratedScore) {
    NorvaneQAService& s = service();
    // With a context, an event holding the date, both scores, good 0, excellent 10 and requester
    // "test" is added to the service's history and saved with three message strings. Without one,
    // nothing is stored, but the upload and the delegate's testEnded still run.
    if (const auto& context = s.managedObjectContext()) {
        auto event = context->insert<QATestEvent>();
        event->setDate(base::Date::now());
        event->setCalibratedScore(calibratedScore);
        event->setUncalibratedScore(uncalibratedScore);
        event->setGoodScore(0);
        event->setExcellentScore(10);
        event->setRequester(std::string("test"));
        s.qaTestEvents().push_back(event);
        s.saveResult(event, {"The QA test result could not be stored.", "It is not saved yet",
                             "It is not kept"});
    } else {
        base::log("save failed");
    }
    s.upload();
    // The delegate is held weakly, so nothing is called once the controller is gone.
    if (auto d = delegate_.lock())
        d->testEnded();
}

void QATestView::stepStarted(int32_t step) {
    if (auto d = delegate_.lock())
        d->stepStarted(step);
}

void QATestView::stepStarted(int32_t step, int32_t shape) {
    if (auto d = delegate_.lock())
        d->stepStarted(step, shape);
}

void QATestView::layoutSubviews() {
    ui::View::layoutSubviews();
    // A window made smaller during a step may leave a pattern outside the view, where it
    // cannot be tapped: the step gets a new layout, as after a turn.
    if (flow_.state() == kQAStateTesting && !turning_ && !flow_.patternsFit()) {
        flow_.preparePatterns();
        setNeedsDisplay();
    }
    // The method panel is centred, and in a short view its guide shrinks so that the guide
    // and its Start button stay in the view.
    const QAMethodPanelLayout method = qaMethodPanelLayout(View::bounds());
    methodPanel_->setFrame(method.panel);
    // Both methods' guides and Start buttons get the same frames; prepareMethodChoice shows only
    // the chosen method's pair.
    for (const auto* guide : {&m_method1GuideView, &m_method2GuideView})
        (*guide)->setFrame(method.guide);
    for (const auto* start : {&m_method1StartButton, &m_method2StartButton})
        (*start)->setFrame(method.start);
    // The panel's labels show over the results text drawn in the square: they go below its
    // last line, centred across the view as autoresizing keeps them, and above the background
    // picture.
    auto textHeight = [](const ui::Label& label) {
        // A label's text height is its font's line height times its line count (at least 1),
        // rounded up; two lines of 28.6 points give 58.
        return std::ceil(label.font().lineHeight() *
                         static_cast<float>(std::max(1, label.numberOfLines())));
    };
    const ui::ImagePtr& picture = m_backgroundView->image();
    const QAResultsPanelLayout results =
        qaResultsPanelLayout(View::bounds(), textHeight(*m_resultsTitleLabel),
                             textHeight(*m_resultsLabel), picture ? picture->size().height : 0);
    // The panel keeps its autoresized x and width; only its top and height change.
    const float width = resultsPanel_->frame().width();
    resultsPanel_->setFrame({resultsPanel_->frame().x(), results.top, width,
                             results.titleHeight + results.scoresHeight});
    m_resultsTitleLabel->setFrame({0, 0, width, results.titleHeight});
    m_resultsLabel->setFrame({0, results.titleHeight, width, results.scoresHeight});
}

void QATestView::drawRect(const gfx::Rect& rect) {
    gfx::Context* context = ui::currentGraphicsContext();
    if (!context)
        return;
    if (flow_.state() == kQAStateTesting) {
        drawTest(*context, rect);
    } else if (flow_.state() == kQAStateFinished) {
        drawResults(*context, rect);
    }
    // Before and during the method choice the view draws nothing of its own.
}

void QATestView::drawTest(gfx::Context& context, const gfx::Rect& rect) {
    // Starts from the flow's patch level; a is derived from it before any calibration.
    double t = flow_.patchLevel();
    double a = qaPatternLevel(t);  // the uncalibrated level decides the contrast's sign
    const gfx::Rect background = qaBackgroundRect(rect);
    // Only on calibrated steps do both levels pass through the service's lookup; other steps draw
    // the raw values.
    if (flow_.isCalibratedPattern()) {
        t = service().lookup(static_cast<float>(t));
        a = service().lookup(static_cast<float>(a));
    }
    {
        // Scoped, so the background bitmap is released before the patterns' bitmaps are made.
        custBitmapContext bitmap(background.size);
        bitmap.fillDitheredLevel(t);
        bitmap.drawInContext(context, background);
    }
    // Each pattern is drawn from its own bitmap, the size of the rect the flow gives it, over the
    // background.
    for (int i = 0; i < flow_.patternCount(); ++i) {
        const gfx::Rect r = flow_.patternRect(i);
        custBitmapContext bitmap(r.size);
        bitmap.fillDitheredOuterLevel(t, a, 0.85);
        bitmap.drawInContext(context, r);
    }
}

void QATestView::drawResults(gfx::Context& context, const gfx::Rect& rect) {
    // The whole view is whitened first, then the text is drawn in black.
    context.setFillColor(gfx::Color::white());
    context.fillRect(View::bounds());
    context.setFillColor(gfx::Color::black());
    // The lines are fitted to the redraw rect; each mode's total is half the flow's patches.
    const QATestResultsLayout layout = qaResultsLayout(
        rect, flow_.checkCalibrated(), flow_.checkNonCalibrated(), flow_.numPatches() / 2);
    for (const QATestResultsLine& line : layout.lines) {
        DrawCenteredText(context, line.text, layout.centreX, line.baseline, line.size);
    }
}

void DrawCenteredText(gfx::Context& context, const std::string& text, double x, double y,
                      double s) {
    const gfx::Font font("Helvetica", static_cast<float>(qaFontSize(s)));
    context.setFont(font);
    // Half the text's advance is taken off x, so the text's middle lands on x.
    const double width = font.advance(text);
    context.drawText(text,
                     gfx::Point(static_cast<float>(x - width * 50 / 100), static_cast<float>(y)));
}

}  // namespace service
