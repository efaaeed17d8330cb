// The tray's state: which state a tunnel is in, and that each state draws
// its own shape (not only its own colour), on light and dark task bars.
#include "app/TrayState.h"

#include <QApplication>
#include <QTest>

using namespace quillon;

namespace {

// Where the icon is opaque: its shape, whatever the colours.
QImage Shape(const QImage& image)
{
    QImage mask = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            mask.setPixel(x, y, qAlpha(mask.pixel(x, y)) > 128 ? 0xff000000 : 0);
    return mask;
}

// Pixels as a light or dark grey: what a user who cannot tell the colours
// apart sees.
QImage Greys(const QImage& image)
{
    return image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

class TestTrayState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stateOf_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("up");
        QTest::addColumn<int>("mappings");
        QTest::addColumn<int>("state");
        using P = TunnelState::Phase;
        using S = TrayTunnelState;
        QTest::newRow("all up") << int(P::Up) << 2 << 2 << int(S::Up);
        QTest::newRow("one of two") << int(P::Up) << 1 << 2 << int(S::Partly);
        QTest::newRow("client runs, none up yet") << int(P::Up) << 0 << 2 << int(S::Partly);
        QTest::newRow("no mappings listed") << int(P::Up) << 0 << 0 << int(S::Partly);
        QTest::newRow("recovering") << int(P::Recovering) << 0 << 2 << int(S::Recovering);
        QTest::newRow("signing in") << int(P::SigningIn) << 0 << 0 << int(S::Recovering);
        QTest::newRow("down") << int(P::Down) << 0 << 0 << int(S::Down);
    }
    void stateOf()
    {
        QFETCH(int, phase);
        QFETCH(int, up);
        QFETCH(int, mappings);
        QFETCH(int, state);
        QCOMPARE(int(TrayStateOf(TunnelState::Phase(phase), up, mappings)), state);
    }

    void eachStateHasItsOwnShape()
    {
        const TrayTunnelState states[] = {TrayTunnelState::Up, TrayTunnelState::Partly, TrayTunnelState::Down,
                                          TrayTunnelState::Recovering};
        for (const bool dark : {false, true}) {
            for (const TrayTunnelState a : states) {
                for (const TrayTunnelState b : states) {
                    if (a == b)
                        continue;
                    const QImage ia = TrayStateImage(a, dark, 32);
                    const QImage ib = TrayStateImage(b, dark, 32);
                    // Told apart in grey alone: the badge's drawing, not
                    // its colour, says the state.
                    QVERIFY2(Greys(ia) != Greys(ib),
                             qPrintable(QStringLiteral("%1 %2 %3").arg(int(a)).arg(int(b)).arg(dark)));
                }
                // Each badge is outlined for its task bar.
                QVERIFY(TrayStateImage(a, false, 16) != TrayStateImage(a, true, 16));
            }
        }
        // Down is a hollow ring where up is a full disc.
        QVERIFY(Shape(TrayStateImage(TrayTunnelState::Down, false, 32)) !=
                Shape(TrayStateImage(TrayTunnelState::Up, false, 32)));
        QCOMPARE(TrayStateIcon(TrayTunnelState::Up, false).availableSizes().size(), 6);
    }

    void tooltipSaysStateAndCount()
    {
        QCOMPARE(TrayStateText(TrayTunnelState::Up, 2, 2), QStringLiteral("隧道已连接，2/2 条映射已连通"));
        QCOMPARE(TrayStateText(TrayTunnelState::Partly, 1, 3),
                 QStringLiteral("隧道部分连通，1/3 条映射已连通"));
        QCOMPARE(TrayStateText(TrayTunnelState::Down, 0, 0), QStringLiteral("隧道未连接"));
    }
};

QTEST_MAIN(TestTrayState)
#include "test_tray_state.moc"
