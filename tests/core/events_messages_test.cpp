// Events raised synchronously, messages by name, the seeded random source.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/world.h"

namespace iron::test {
namespace {

// Checks three ways of passing calls and values around: events that run their handlers inside
// Raise, operations called by name through SendMessage, and a seeded random source, with a last
// test for logging from several threads. Listener appends to a list owned by the test, so the
// order of calls can be compared as plain text. Events take a listener's address, so a listener
// must be removed before it goes out of scope. The static event, the random seed and the console
// log level outlive a single test, and the tests that depend on them set or restore them.
struct Listener {
  std::vector<std::string>* out;
  std::string name;
  void OnChange() { out->push_back(name); }
  void OnCode(std::string code) { out->push_back(name + ":" + code); }
};

TEST(EventTest, HandlersRunInOrderAndRemoveByHandler) {
  std::vector<std::string> got;
  Listener a{&got, "a"}, b{&got, "b"};
  Event<> e;
  e.Add(&a, &Listener::OnChange);
  e.Add(&b, &Listener::OnChange);
  e.Raise();
  e.Remove(&a, &Listener::OnChange);
  e.Remove(&a, &Listener::OnChange);  // removing twice is harmless
  e.Raise();
  // The first raise gives a and b, the second only b, since a was removed in between.
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "b"}));
  EXPECT_EQ(e.Count(), 1u);
}

TEST(EventTest, ChangesDuringRaiseApplyAsADelegateWould) {
  std::vector<std::string> got;
  Listener a{&got, "a"}, b{&got, "b"}, c{&got, "c"};
  Event<std::string> e;
  int token = 0;
  // This handler is added first, so it runs before a and b and can still change what follows. It
  // captures token by reference because Add returns the value only after the lambda has been
  // built.
  token = e.Add([&](std::string) {
    e.Remove(&b, &Listener::OnCode);  // b is later in the list: not called any more
    e.Add(&c, &Listener::OnCode);     // c is new: called from the next raise on
    e.Remove(token);                  // removes itself
  });
  e.Add(&a, &Listener::OnCode);
  e.Add(&b, &Listener::OnCode);
  e.Raise("RC");
  e.Raise("CR");
  // In the raise of "RC" the first handler drops b, appends c and drops itself, which leaves only
  // a to run. The raise of "CR" then reaches a and c.
  EXPECT_EQ(got, (std::vector<std::string>{"a:RC", "a:CR", "c:CR"}));
}

struct StaticEvents {
  static inline Event<std::string> OnTransformComplete;
};

TEST(EventTest, StaticEventOutlivesTheWorldAndItsSubscribers) {
  std::vector<std::string> got;
  {
    World w;
    Listener l{&got, "l"};
    StaticEvents::OnTransformComplete.Add(&l, &Listener::OnCode);
    StaticEvents::OnTransformComplete.Raise("RD");
    // The event is static and lives on after this block, while l does not. Without this removal
    // the raise of "DR" would call into a destroyed listener.
    StaticEvents::OnTransformComplete.Remove(&l, &Listener::OnCode);
  }
  World w2;
  StaticEvents::OnTransformComplete.Raise("DR");
  EXPECT_EQ(got, (std::vector<std::string>{"l:RD"}));
}

class Health : public Component {
  IRON_COMPONENT(Health)
 public:
  int hits = 0;
  int damage = 0;
  void Onhit() { ++hits; }
  void ApplyDamage(int amount) { damage += amount; }
};
class Armour : public Component {
  IRON_COMPONENT(Armour)
 public:
  int absorbed = 0;
  void ApplyDamage(int amount) { absorbed += amount; }
};
IRON_REGISTER(Health) {
  t.Op<&Health::Onhit>("Onhit");
  t.Op<&Health::ApplyDamage>("ApplyDamage");
}
IRON_REGISTER(Armour) { t.Op<&Armour::ApplyDamage>("ApplyDamage"); }

TEST(MessageTest, EveryComponentWithTheOperationReceivesIt) {
  World w;
  GameObject* o = w.CreateObject("Enemy");
  auto* h = o->AddComponent<Health>();
  auto* a = o->AddComponent<Armour>();
  // The result is the number of components that took the message: both types register
  // "ApplyDamage", giving 2, but only Health registers "Onhit", giving 1.
  EXPECT_EQ(o->SendMessage("ApplyDamage", int32_t{500}), 2);
  EXPECT_EQ(o->SendMessage("Onhit"), 1);
  EXPECT_EQ(h->damage, 500);
  EXPECT_EQ(a->absorbed, 500);
  EXPECT_EQ(h->hits, 1);
  // Capture begins after the successful sends, so an entry found here could only come from the
  // message without a receiver.
  LogCapture log;
  EXPECT_EQ(o->SendMessage("NobodyListens"), 0);
  EXPECT_TRUE(log.entries().empty()) << "a missing receiver is not an error";
}

TEST(MessageTest, ArgumentsConvertBetweenNumbers) {
  World w;
  auto* h = w.CreateObject("E")->AddComponent<Health>();
  h->gameObject().SendMessage("ApplyDamage", 2.9f);
  h->gameObject().SendMessage("ApplyDamage", std::string("40"));
  // The float 2.9 is cut to 2, not rounded to 3, and the text "40" is parsed as a number, so the
  // sum is 42.
  EXPECT_EQ(h->damage, 42);
}

TEST(RandomTest, TheSameSeedGivesTheSameSequence) {
  // Draws from both the float and the integer overload, so a sequence matches only if both follow
  // the seed.
  auto draw = [] {
    std::vector<float> v;
    for (int i = 0; i < 5; ++i) v.push_back(Random::Range(0.0f, 10.0f));
    v.push_back(static_cast<float>(Random::Range(0, 3)));
    return v;
  };
  Random::Seed(42);
  auto a = draw();
  Random::Seed(42);
  EXPECT_EQ(a, draw());
  Random::Seed(43);
  EXPECT_NE(a, draw());
  // The integer range leaves out its upper bound, so Range(0, 3) gives 0, 1 or 2, while Value may
  // reach 1 itself.
  for (int i = 0; i < 1000; ++i) {
    const int r = Random::Range(0, 3);
    ASSERT_TRUE(r >= 0 && r < 3);
    const float f = Random::Value();
    ASSERT_TRUE(f >= 0 && f <= 1);
  }
  // An empty range returns its bound.
  EXPECT_EQ(Random::Range(5, 5), 5);
}

// Lines come from several threads at once at start-up (the modules' preparations, the store's
// writer, sound synthesis): a sink gets every one of them, whole.
TEST(LogTest, LinesFromSeveralThreadsAtOnceAllReachASinkWhole) {
  LogCapture capture;
  const LogLevel console = Log::ConsoleLevel();
  Log::SetConsoleLevel(LogLevel::Error);  // the lines go to the sink only
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 250; ++i) Log::Info("thread ", t, " line ", i, " of the preparations");
    });
  // Joining has to come before the counts, so that all 4 * 250 = 1000 lines are written;
  // destroying a thread that is still joinable would also end the program.
  for (std::thread& t : threads) t.join();
  Log::SetConsoleLevel(console);
  EXPECT_EQ(capture.Count(" of the preparations"), 1000);
  EXPECT_EQ(capture.Count("thread 3 line 249 of the preparations"), 1);
}

}  // namespace
}  // namespace iron::test
