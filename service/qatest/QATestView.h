// The QA test's view: the method choice with its guide pictures and "Start" buttons, the
// dithered grey background and faint patterns of each step (drawn through the calibration on
// calibrated steps), the bar of shape buttons in method 2, and the results. The logic is a
// QATestFlow; this view shows it, feeds it touches and buttons, and stores the result.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "service/qatest/QATestFlow.h"
#include "service/qatest/QATestViewDelegate.h"

namespace service {

class NorvaneQAService;

// Shape-button layout, in points.
inline constexpr float kQAShapeButtonWidth = 70;
inline constexpr float kQAShapeButtonHeight = 44;
inline constexpr float kQAShapeButtonGap = 44;
inline constexpr float kQAButtonBarWidth = 412;  // 4 x 70 + 3 x 44

class QATestView : public ui::View, private QATestFlowHost {
  public:
    // A new view in the method choice, using the service for its levels and its history
    // (the process's service when null).
    static std::shared_ptr<QATestView> create(NorvaneQAService* service = nullptr);
    explicit QATestView(const gfx::Rect& frame = {});

    // The controller, told of every step and of the end; not owned.
    void setDelegate(std::weak_ptr<QATestViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    // Targets of the buttons: a "Start" button (its tag is the method), a shape button.
    void setMethod(ui::Button& sender);
    void setAnswer(ui::Button& sender);
    // A new layout of the current step (after a rotation).
    void preparePatterns() { flow_.preparePatterns(); }
    // While the screen turns the view leaves its patterns where they are, for the controller
    // gives them new places when the turn ends; at any other change of size a pattern the view
    // no longer holds whole gets its new places at once.
    void setTurning(bool turning) { turning_ = turning; }

    const QATestFlow& flow() const { return flow_; }
    QATestFlow& flow() { return flow_; }

    // Declared values that nothing sets or reads.
    int32_t goodScore() const { return goodScore_; }
    void setGoodScore(int32_t v) { goodScore_ = v; }
    int32_t excellentScore() const { return excellentScore_; }
    void setExcellentScore(int32_t v) { excellentScore_ = v; }
    const std::string& requester() const { return requester_; }
    void setRequester(std::string v) { requester_ = std::move(v); }

    // The subviews, for the controller and for tests.
    const std::shared_ptr<ui::ImageView>& backgroundView() const { return m_backgroundView; }
    const std::shared_ptr<ui::Button>& ovalHoriButton() const { return m_ovalHoriButton; }
    const std::shared_ptr<ui::Button>& ovalVertButton() const { return m_ovalVertButton; }
    const std::shared_ptr<ui::Button>& diskButton() const { return m_diskButton; }
    const std::shared_ptr<ui::Button>& questionMarkButton() const { return m_questionMarkButton; }
    const std::shared_ptr<ui::Label>& resultsTitleLabel() const { return m_resultsTitleLabel; }
    const std::shared_ptr<ui::Label>& resultsLabel() const { return m_resultsLabel; }
    const std::shared_ptr<ui::ImageView>& method1GuideView() const { return m_method1GuideView; }
    const std::shared_ptr<ui::ImageView>& method2GuideView() const { return m_method2GuideView; }
    const std::shared_ptr<ui::Button>& method1StartButton() const { return m_method1StartButton; }
    const std::shared_ptr<ui::Button>& method2StartButton() const { return m_method2StartButton; }

  protected:
    void layoutSubviews() override;
    void drawRect(const gfx::Rect& rect) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;

  private:
    void initQATest();
    std::shared_ptr<ui::Button> makeButtonWithTitle(const std::string& title, int tag,
                                                    const gfx::Rect& frame);
    std::shared_ptr<ui::Button> makeButtonWithImage(const std::string& image, int tag,
                                                    const gfx::Rect& frame);
    void drawTest(gfx::Context& context, const gfx::Rect& rect);
    void drawResults(gfx::Context& context, const gfx::Rect& rect);
    NorvaneQAService& service() const;

    // QATestFlowHost
    gfx::Rect placementBounds() const override { return View::bounds(); }
    void prepareMethodChoice() override;
    void cleanupMethodChoice() override;
    void prepareMethod1() override;
    void cleanupMethod1() override;
    void prepareMethod2() override;
    void cleanupMethod2() override;
    void prepareShowResults(const std::string& text) override;
    void cleanupShowResults() override;
    void processResults(int32_t calibratedScore, int32_t uncalibratedScore) override;
    void stepStarted(int32_t step) override;
    void stepStarted(int32_t step, int32_t shape) override;
    void requestRedraw() override { View::setNeedsDisplay(); }

    // Our own: the service, and the flow, which holds the view's m_ fields of the test.
    NorvaneQAService* service_ = nullptr;
    bool turning_ = false;
    QATestFlow flow_{*this};
    std::shared_ptr<ui::View> buttonBar_;
    std::shared_ptr<ui::View> resultsPanel_;
    std::shared_ptr<ui::View> methodPanel_;

    // Fixed names: the properties behind their accessors, then the subviews.
    std::weak_ptr<QATestViewDelegate> delegate_;
    int32_t goodScore_ = 0;
    int32_t excellentScore_ = 0;
    std::string requester_;
    std::shared_ptr<ui::ImageView> m_backgroundView;
    std::shared_ptr<ui::Button> m_ovalHoriButton;
    std::shared_ptr<ui::Button> m_ovalVertButton;
    std::shared_ptr<ui::Button> m_diskButton;
    std::shared_ptr<ui::Button> m_questionMarkButton;
    std::shared_ptr<ui::Label> m_resultsTitleLabel;
    std::shared_ptr<ui::Label> m_resultsLabel;
    std::shared_ptr<ui::ImageView> m_method1GuideView;
    std::shared_ptr<ui::ImageView> m_method2GuideView;
    std::shared_ptr<ui::Button> m_method1StartButton;
    std::shared_ptr<ui::Button> m_method2StartButton;
};

// Draws one line of text centred on x with its baseline at y, in Helvetica at the size
// qaFontSize(s), in the context's fill colour.
void DrawCenteredText(gfx::Context& context, const std::string& text, double x, double y, double s);

}  // namespace service
