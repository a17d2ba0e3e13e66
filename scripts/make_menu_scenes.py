#!/usr/bin/env python3
"""Writes the front end's scene files: content/scenes/startup.json (where the program starts),
content/scenes/main menu.json, and the templates they share, content/templates/audio_manager.json
and content/templates/vorn_ads.json; and content/templates/hangar_choices.json, the hangar's lists
the game scene dresses the chosen robot and dragon from.

The panels are laid out here by hand; what repeats is made from one template each: the twenty
level buttons from the scene-local template "level_button", the hangar's carousel entries from
"robot_entry", "car_entry" and "dragon_entry", with the contents and prices in the tables below.
Run it after changing this file and commit its output (docs/menus.md):

    python3 scripts/make_menu_scenes.py
"""

import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# ---- Hangar content --------------------------------------------------------------------------
# Prices are in gold; a won level pays 400. Entry 0 of each list is free and set up unlocked.
# Robots alternate between the two robot models (even: "robot" wearing the material Swat, odd:
# "robot_nypd" wearing nypd); the skin of each is a texture the hangar puts on that material.
ROBOTS = [
    # name,           model,        skin texture,                         price
    ("IRON SENTINEL", "robot",      "panels",                             0),
    ("METRO WARDEN",  "robot_nypd", "panels #e9eef5 #5a6a80 2",           800),
    ("SHADOW STRIPE", "robot",      "stripes #ffffff #3a3f48 9 35",       1600),
    ("ARCTIC GHOST",  "robot_nypd", "camo #f2f6fa #b9c6d4 #8fa0b3 11",    2400),
]
CARS = [
    # name,        paint,     price
    ("VIPER",      "#d8262c", 0),
    ("STORMBLUE",  "#2f6fd8", 800),
    ("SUNRUNNER",  "#f2b21b", 1200),
    ("EMERALD GT", "#2fa75a", 2000),
]
# Each dragon wears a material of the shared library (content/models/materials.json) in place of
# the model's own "dragon_scales": the game scene's dragon wears the chosen one too.
DRAGONS = [
    # name,          material,             price
    ("EMBERWING",    "dragon_scales",      0),
    ("JADE WYRM",    "dragon_scales_jade", 1200),
    ("NIGHT FURY",   "dragon_scales_dusk", 2400),
]
DRAGON_MODEL_MATERIAL = "dragon_scales"
LEVELS = 20

# ---- Look ------------------------------------------------------------------------------------
INK = "#0b1018"
CARD = "#151d2bf2"
CARD_EDGE = "#2b3a52"
TEXT = "#eef3fa"
MUTED = "#9fb0c6"
GOLD = "#ffc43a"
ORANGE = "#ff8a1e"
GREEN = "#2fb865"
RED = "#d8403f"
BLUE = "#2f6fd8"

# The front end's camera. The stage's walls and floor fill every view it takes (menu, hangar,
# level selection), so it clears to the stage's ink rather than drawing a sky nothing would show:
# one program fewer for the driver to get ready before the first frame.
CAMERA = {"type": "Camera", "fieldOfView": 42, "clearFlags": "SolidColor", "backgroundColor": INK}


def rect(amin=(0.5, 0.5), amax=None, pos=(0, 0), size=(100, 100), pivot=None, safe=False):
    """`safe`: anchored in the screen's safe area (clear of a notch), not the parent's whole rect."""
    amax = amax or amin
    r = {"type": "RectTransform", "anchorMin": list(amin), "anchorMax": list(amax),
         "anchoredPosition": list(pos), "sizeDelta": list(size)}
    if pivot:
        r["pivot"] = list(pivot)
    if safe:
        r["safeArea"] = True
    return r


def stretch(left=0, top=0, right=0, bottom=0, safe=False):
    return rect((0, 0), (1, 1), ((left - right) / 2, (top - bottom) / 2), (-left - right, -top - bottom), safe=safe)


# Every canvas scales by the shorter side: the 1280x720 the panels are drawn for always fits, and
# a wider or taller screen gives the panels anchored to its edges room to spread.
CANVAS = {"type": "Canvas", "scaleMode": "ShorterSide"}


def image(color, radius=0, sprite=None, raycast=True, **more):
    c = {"type": "Image", "color": color}
    if radius:
        c["cornerRadius"] = radius
    if sprite:
        c["sprite"] = sprite
    if not raycast:
        c["raycastTarget"] = False
    c.update(more)
    return c


def text(s, size=24, color=TEXT, align=None):
    c = {"type": "Text", "text": s, "fontSize": size, "color": color}
    if align:
        c["alignment"] = align
    return c


def obj(name, *components, children=None, active=True, **more):
    o = {"name": name}
    if not active:
        o["active"] = False
    o.update(more)
    o["components"] = list(components)
    if children:
        o["children"] = children
    return o


def label(s, size=26, color=TEXT, name="Label", align=None, r=None):
    return obj(name, r or stretch(), text(s, size, color, align))


def button(name, caption, r, color, calls, targets, size=28, radius=22, extra=None, label_color=TEXT,
           children=None):
    b = {"type": "Button", "onClick": calls, "onClickTargets": targets}
    comps = [r, image(color, radius), b] + (extra or [])
    kids = [label(caption, size, label_color)] if caption is not None else []
    return obj(name, *comps, children=kids + (children or []))


def menu_button(name, caption, r, color, op, size=28, radius=22, extra=None, children=None):
    """A control bound to one UIManager operation (the manager plays the click itself)."""
    return button(name, caption, r, color, ["UIManager." + op], ["Menu"], size, radius, extra, children=children)


def coin_pill(name, r, label_path_name="Amount", size=30):
    return obj(name, r, image("#0b1018cc", 26),
               children=[obj("Coin", rect((0, 0.5), pos=(30, 0), size=(40, 40)), image(GOLD, sprite="coin")),
                         obj(label_path_name, rect((0, 0), (1, 1), (34, 0), (-88, 0)),
                             text("0", size, GOLD, "MiddleLeft"))])


def card(name, size, title, children, active=False, backdrop="#05080dcc", extra=None):
    return obj(name, stretch(), image(backdrop), *(extra or []), active=active, children=[
        obj("Card", rect(size=size, safe=True), image(CARD, 30), children=[
            obj("Edge", rect((0, 0), (1, 1), (0, 0), (4, 4)), image(CARD_EDGE, 32, raycast=False,
                                                                     fillMethod="None")),
            obj("Face", stretch(2, 2, 2, 2), image(CARD, 30, raycast=False)),
            label(title, 42, TEXT, "Title", r=rect((0, 0), (1, 0), (0, 26), (0, 60), (0.5, 0))),
        ] + children)])


# ---- Shared templates ------------------------------------------------------------------------

def audio_manager_template(music_on_awake):
    return {
        "name": "AudioManager",
        "components": [{"type": "AudioManager", "btnClick": "./Click", "collection": "./Pickup",
                        "musicbg": "./Music", "FireingSource": "./Fire", "MissileSource": "./Missile"}],
        "children": [
            {"name": "Click", "components": [{"type": "AudioSource", "clip": "ui_click", "playOnAwake": False}]},
            {"name": "Pickup", "components": [{"type": "AudioSource", "clip": "pickup", "playOnAwake": False}]},
            {"name": "Music", "components": [{"type": "AudioSource", "clip": "menu_music", "loop": True,
                                              "playOnAwake": music_on_awake, "volume": 0.5}]},
            {"name": "Fire", "components": [{"type": "AudioSource", "clip": "gunfire", "playOnAwake": False,
                                             "volume": 0.6}]},
            {"name": "Missile", "components": [{"type": "AudioSource", "clip": "missile", "playOnAwake": False}]},
        ]}


def vorn_ads_template():
    """The framework's own overlay: consent screen and the two placeholders, above every UI."""
    consent = obj("Consent", stretch(), image("#05080de6"), active=False, children=[
        obj("Card", rect(size=(760, 380)), image(CARD, 30), children=[
            label("Ads that fit you", 40, TEXT, "Title", r=rect((0, 0), (1, 0), (0, 30), (0, 56), (0.5, 0))),
            label("IronShift is free to play. May we use an advertising identifier to show ads that match "
                  "your interests? You can change this at any time in your device's settings.",
                  24, MUTED, "Body", r=rect((0, 0), (1, 0), (0, 100), (-100, 140), (0.5, 0))),
            button("Allow", "ALLOW", rect((0.5, 1), pos=(150, -40), size=(240, 70), pivot=(0.5, 1)), GREEN,
                   ["Vorn_Ads.ConsentAccept"], ["Vorn_Ads"]),
            button("Decline", "NO, THANKS", rect((0.5, 1), pos=(-150, -40), size=(240, 70), pivot=(0.5, 1)),
                   "#2d3a4f", ["Vorn_Ads.ConsentDecline"], ["Vorn_Ads"]),
        ])])
    # The frame takes touches, as a real banner does; the caption lies on it.
    banner = obj("Banner", rect((0.5, 0), pos=(0, 8), size=(640, 64), pivot=(0.5, 0), safe=True), active=False,
                 children=[obj("Frame", stretch(), image("#fff3b0f0", 8), children=[
                     obj("Caption", stretch(6, 6, 6, 6), image("#2b2410", 6, raycast=False), children=[
                         label("AD PREVIEW", 22, "#fff3b0", "Text")])])])
    inter = obj("Interstitial", stretch(), image("#1d1a0ef8"), active=False, children=[
        label("AD PREVIEW", 40, "#fff3b0", "Text", r=rect(size=(1000, 200))),
        button("Close", "CLOSE  X", rect((1, 0), pos=(-30, 30), size=(200, 64), pivot=(1, 0), safe=True), "#5a4a1a",
               ["Vorn_Ads.CloseInterstitial"], ["Vorn_Ads"], size=24)])
    return {
        "name": "Vorn_Ads",
        "components": [
            {"type": "Vorn_Ads", "consentPanel": "./Consent", "bannerView": "./Banner",
             "bannerLabel": "./Banner/Frame/Caption/Text", "interstitialView": "./Interstitial",
             "interstitialLabel": "./Interstitial/Text"},
            dict(CANVAS, sortOrder=100),
            stretch(),
        ],
        "children": [banner, inter, consent]}


# ---- The start-up scene ----------------------------------------------------------------------

def startup_scene():
    notice = ("We keep your progress, your settings and anonymous play statistics on this device only. "
              "Advertising partners may receive an advertising identifier if you allow it. "
              "Read the full privacy policy on our website.")
    canvas = obj("Canvas", CANVAS, stretch(), children=[
        obj("Backdrop", stretch(), image("#0b1018c8", raycast=False)),
        obj("Band", rect((0, 0), (1, 0), (0, 258), (0, 3), (0.5, 0)), image("#ff8a1e55", raycast=False)),
        label("IRONSHIFT", 96, ORANGE, "Logo", r=rect((0, 0), (1, 0), (0, 90), (0, 120), (0.5, 0), safe=True)),
        label("ROBOT  .  CAR  .  JET  .  DRAGON", 24, MUTED, "Tagline",
              r=rect((0, 0), (1, 0), (0, 210), (0, 40), (0.5, 0), safe=True)),
        obj("Intro", rect((0.5, 1), pos=(0, -44), size=(520, 14), pivot=(0.5, 1), safe=True), image("#ffffff14", 7),
            {"type": "LoadingFake", "filler": "Canvas/Intro/Fill"},
            children=[obj("Fill", stretch(), image(ORANGE, 7, fillMethod="Horizontal", fillAmount=0))]),
        obj("Notice", rect(size=(840, 360), pos=(0, 100), safe=True), image(CARD, 30), children=[
            label("Your privacy", 38, TEXT, "Title", r=rect((0, 0), (1, 0), (0, 28), (0, 52), (0.5, 0))),
            label(notice, 23, MUTED, "Body", r=rect((0, 0), (1, 0), (0, 88), (-110, 130), (0.5, 0))),
            button("Accept", "ACCEPT & PLAY", rect((0.5, 1), pos=(0, -34), size=(330, 76), pivot=(0.5, 1)),
                   ORANGE, ["PrivacyPolicyHandler.AcceptBtnHandler"], ["Startup"], size=30),
        ]),
        obj("Links", rect((1, 0), pos=(-24, 24), size=(420, 56), pivot=(1, 0), safe=True), children=[
            obj("RateUs", rect((0, 0.5), pos=(0, 0), size=(200, 56), pivot=(0, 0.5)), image("#ffffff1a", 28),
                {"type": "Button"}, {"type": "RateUS"}, children=[label("RATE US", 22, TEXT)]),
            obj("MoreGames", rect((1, 0.5), pos=(0, 0), size=(200, 56), pivot=(1, 0.5)), image("#ffffff1a", 28),
                {"type": "Button"}, {"type": "MoreGames"}, children=[label("MORE GAMES", 22, TEXT)]),
        ]),
        obj("Loading", stretch(), image("#0b1018f8"), {"type": "Vorn_LoadingAd", "sceneIndex": 0}, active=False,
            children=[
                label("LOADING", 40, TEXT, "Title", r=rect((0.5, 0.5), pos=(0, -40), size=(600, 60))),
                obj("Bar", rect((0.5, 0.5), pos=(0, 30), size=(560, 22)), image("#ffffff14", 11), children=[
                    obj("Fill", stretch(), image(ORANGE, 11, fillMethod="Horizontal", fillAmount=0))]),
            ]),
    ])
    # Behind the notice, the hangar's stage with the first robot: the menu that follows draws the
    # same things, so its first frame finds their shaders and textures ready.
    backdrop = stage([{"name": "Robot", "children": [obj("Model", {"type": "Model", "model": ROBOTS[0][1]})]}], [], [])
    return {"objects": [
        obj("Sky", {"type": "SkySettings"}),
        obj("Sun", {"type": "Light", "shadowDistance": 24, "shadowResolution": 512}, rotation=[50, 30, 0]),
        obj("Main Camera", CAMERA, tag="MainCamera", position=[0, 3.4, -10.5],
            rotation=[8, 0, 0]),
        backdrop,
        {"template": "audio_manager", "name": "AudioManager", "overrides": {"Music:AudioSource.playOnAwake": True}},
        {"template": "vorn_ads", "name": "Vorn_Ads"},
        obj("Startup", {"type": "GameId", "gameid": "com.ironshift.game"},
            {"type": "PrivacyPolicyHandler", "loadingfiller": "Canvas/Loading/Bar/Fill", "Loading": "Canvas/Loading"}),
        canvas,
    ]}


# ---- The main menu ---------------------------------------------------------------------------

def level_button_template():
    stars = [obj("Star %d" % (k + 1), rect(pos=((k - 1) * 34, 0 if k == 1 else -4), size=(32, 32)),
                 image(GOLD, sprite="star", raycast=False), active=False) for k in range(3)]
    slots = [obj("Slot %d" % (k + 1), rect((0.5, 1), pos=((k - 1) * 34, -22 + (0 if k == 1 else -4)), size=(30, 30)),
                 image("#ffffff22", sprite="star", raycast=False)) for k in range(3)]
    return obj("Level", rect(size=LEVEL_BUTTON), {"type": "Button", "interactable": False}, children=[
        obj("Background", stretch(), image("#ffffff", sprite="level_plate", raycast=False)),
        obj("Face", stretch(), children=[
            obj("Number", rect((0, 0), (1, 0), (0, 12), (0, 60), (0.5, 0)), text("1", 46, TEXT)),
        ] + slots),
        obj("Lock", rect((1, 0), pos=(-8, 8), size=(34, 34), pivot=(1, 0)), image("#c9d3e0", sprite="lock",
                                                                                 raycast=False)),
        obj("Stars", rect((0.5, 1), pos=(0, -22), size=(110, 36)), active=False, children=stars),
    ])


# The level grid: five columns of four rows, LEVEL_PITCH apart, in a box of LEVEL_GRID under the
# title. It fits in 720 reference units of height with room for a bottom inset.
LEVEL_BUTTON = (160, 112)
LEVEL_PITCH = (190, 128)
LEVEL_GRID = (4 * LEVEL_PITCH[0] + LEVEL_BUTTON[0], 3 * LEVEL_PITCH[1] + LEVEL_BUTTON[1])


def level_buttons():
    out = []
    for i in range(LEVELS):
        n = i + 1
        col, row = i % 5, i // 5
        o = {"template": "level_button", "name": "Level %d" % n,
             "overrides": {
                 "RectTransform.anchoredPosition": [(col - 2) * LEVEL_PITCH[0], (row - 1.5) * LEVEL_PITCH[1]],
                 "Face/Number:Text.text": str(n),
                 "Button.onClick": ["UIManager.levelBtnHandler:%d" % n],
                 "Button.onClickTargets": ["Menu"]}}
        if n == 1:  # the first level can be played from the start
            o["overrides"]["Button.interactable"] = True
            o["overrides"]["Lock:Image.sprite"] = "unlock"
        out.append(o)
    return out


def carousel_templates():
    robot = obj("Robot", {"type": "InventoryItem", "item": "./Model"}, children=[
        obj("Model", {"type": "Model", "model": "robot"}, active=False)])
    car = obj("Car", {"type": "InventoryItem", "item": "./Model"}, children=[
        obj("Model", active=False, children=[
            obj("Car", {"type": "Model", "model": "car"}, position=[0, 0, -0.6], rotation=[0, -30, 0]),
            obj("Flying Car", {"type": "Model", "model": "flying_car"}, position=[0.4, 2.6, 1.8],
                rotation=[-6, -30, 0], scale=0.7)])])
    dragon = obj("Dragon", {"type": "InventoryItem", "item": "./Model"}, children=[
        obj("Model", {"type": "Model", "model": "dragon"}, {"type": "MaterialSkin"}, active=False, scale=0.8)])
    return {"robot_entry": robot, "car_entry": car, "dragon_entry": dragon}


def carousel_entries():
    def entry(tpl, i, name, overrides, price):
        # The manager shows the first entry's model when the menu comes up.
        return {"template": tpl, "name": "%s %d" % (tpl.split("_")[0].capitalize(), i),
                "overrides": dict({"InventoryItem.price": price, "InventoryItem.islocked": i != 0}, **overrides)}

    robots = []
    for i, (name, model, _, price) in enumerate(ROBOTS):
        robots.append(entry("robot_entry", i, name, {"Model:Model.model": model}, price))
    cars = []
    for i, (name, paint, price) in enumerate(CARS):
        cars.append(entry("car_entry", i, name, {"Model/Car:Model.paint": paint,
                                                   "Model/Flying Car:Model.paint": paint}, price))
    dragons = []
    for i, (name, material, price) in enumerate(DRAGONS):
        o = {}
        if material != DRAGON_MODEL_MATERIAL:
            o = {"Model:MaterialSkin.replace": DRAGON_MODEL_MATERIAL, "Model:MaterialSkin.material": material}
        dragons.append(entry("dragon_entry", i, name, o, price))
    return robots, cars, dragons


def stage(robots, cars, dragons):
    floor = [
        obj("Floor", {"type": "MeshRenderer", "primitive": "Plane", "size": [60, 0, 60], "material": "concrete",
                      "color": "#6a7384", "castShadows": False}),
        obj("Back Wall", {"type": "MeshRenderer", "primitive": "Box", "size": [40, 14, 0.5], "material": "car_trim",
                          "color": "#4a5770"}, position=[0, 7, 12]),
        obj("Left Wall", {"type": "MeshRenderer", "primitive": "Box", "size": [0.5, 14, 30], "material": "car_trim",
                          "color": "#3e4a60"}, position=[-14, 7, 0]),
        obj("Right Wall", {"type": "MeshRenderer", "primitive": "Box", "size": [0.5, 14, 30], "material": "car_trim",
                           "color": "#3e4a60"}, position=[14, 7, 0]),
        obj("Stripe", {"type": "MeshRenderer", "primitive": "Box", "size": [40, 0.6, 0.1], "material": "glow_orange"},
            position=[0, 3.2, 11.7]),
        obj("Door", {"type": "MeshRenderer", "primitive": "Box", "size": [12, 6.2, 0.1], "material": "car_trim",
                     "color": "#2a3142"}, position=[0, 3.1 + 0.3, 11.7]),
        obj("Platform", {"type": "MeshRenderer", "primitive": "Cylinder", "size": [7.6, 0.3, 7.6],
                         "material": "hazard", "segments": 48}, position=[0, 0.15, 0]),
        obj("Platform Top", {"type": "MeshRenderer", "primitive": "Cylinder", "size": [7, 0.34, 7],
                             "material": "car_trim", "color": "#5b6678", "segments": 48}, position=[0, 0.17, 0]),
    ]

    def holder(name, entries, active):
        return {"name": name, "active": active, "position": [0, 0.34, 0], "children": entries}

    return obj("Stage", children=floor + [
        obj("Turntable", {"type": "Turntable", "degreesPerSecond": 22}, position=[0, 0, 0], rotation=[0, 200, 0],
            children=[
            holder("Robots", robots, True), holder("Cars", cars, False), holder("Dragons", dragons, False)]),
        obj("Spark", {"type": "ParticleSystem", "playOnAwake": False, "looping": False, "duration": 0.4,
                      "burstCount": 40, "lifetime": [0.3, 0.8], "speed": [3, 7], "startSize": [0.08, 0.2],
                      "endSize": 0.02, "startColor": "#ffe08a", "endColor": [1, 0.5, 0.1, 0], "gravity": 6,
                      "shape": "Sphere", "radius": 0.3}, position=[0, 0.6, -2.6]),
    ])


def main_menu_canvas():
    top = [
        coin_pill("Gold", rect((1, 0), pos=(-28, 24), size=(200, 60), pivot=(1, 0), safe=True)),
    ]
    main = obj("MainMenu", stretch(), children=[
        obj("Shade", rect((0, 0), (0, 1), (0, 0), (760, 0), (0, 0.5)), image("#0b1018d0", sprite="fade_right",
                                                                            raycast=False)),
        label("IRONSHIFT", 92, ORANGE, "Logo", r=rect((0, 0), pos=(70, 70), size=(620, 110), pivot=(0, 0), safe=True),
              align="MiddleLeft"),
        label("Transform. Fight. Take back the city.", 26, MUTED, "Tagline",
              r=rect((0, 0), pos=(74, 180), size=(620, 40), pivot=(0, 0), safe=True), align="MiddleLeft"),
        menu_button("Play", "PLAY", rect((0, 0), pos=(70, 300), size=(380, 104), pivot=(0, 0), safe=True), ORANGE,
                    "PlayBtnHandler", size=48, radius=30),
        menu_button("Settings", "SETTINGS", rect((0, 0), pos=(70, 430), size=(380, 70), pivot=(0, 0), safe=True),
                    "#2d3a4fe6", "OptionsBtnHandler", size=28),
        obj("MoreGames", rect((0, 0), pos=(70, 520), size=(182, 62), pivot=(0, 0), safe=True), image("#2d3a4fe6", 20),
            {"type": "Button", "onClick": ["UIManager.MoreGamesLink:https://ironshift.game/games"],
             "onClickTargets": ["Menu"]}, children=[label("MORE GAMES", 20, TEXT)]),
        obj("RateUs", rect((0, 0), pos=(268, 520), size=(182, 62), pivot=(0, 0), safe=True), image("#2d3a4fe6", 20),
            {"type": "Button", "onClick": ["ClickSound.BtnClicked"], "onClickTargets": ["Canvas"]},
            {"type": "RateUS"}, children=[label("RATE US", 20, TEXT)]),
        menu_button("Exit", "EXIT", rect((0, 0), pos=(70, 600), size=(380, 62), pivot=(0, 0), safe=True), "#8a2f33e6",
                    "ExitBtnHandler", size=24, radius=20),
    ])
    # The top strip between BACK and the gold is left to an advertising banner; the titles sit under it.
    hangar = obj("Hangar", stretch(safe=True), active=False, children=[
        label("CHOOSE YOUR ROBOT", 40, TEXT, "StepTitle", r=rect((0.5, 0), pos=(0, 92), size=(700, 56), pivot=(0.5, 0))),
        obj("Steps", rect((0.5, 0), pos=(0, 150), size=(240, 30), pivot=(0.5, 0)), children=[
            obj("Step %d" % (k + 1), rect(pos=((k - 1) * 60, 0), size=(40, 8)), image("#ffffff40", 4, raycast=False))
            for k in range(3)]),
        menu_button("Back", "BACK", rect((0, 0), pos=(28, 24), size=(160, 60), pivot=(0, 0)), "#2d3a4fe6",
                    "BackBtnRobotSelction", size=24),
        obj("Left", rect((0, 0.5), pos=(60, 0), size=(96, 96), pivot=(0, 0.5)), image("#0b1018b0", 48),
            {"type": "Button", "onClick": ["UIManager.LeftArrow"], "onClickTargets": ["Menu"]}, children=[
                obj("Arrow", rect(size=(56, 56), pos=(-3, 0)), image(TEXT, sprite="arrow_left", raycast=False))]),
        obj("Right", rect((1, 0.5), pos=(-60, 0), size=(96, 96), pivot=(1, 0.5)), image("#0b1018b0", 48),
            {"type": "Button", "onClick": ["UIManager.RightArrow"], "onClickTargets": ["Menu"]}, children=[
                obj("Arrow", rect(size=(56, 56), pos=(3, 0)), image(TEXT, sprite="arrow_right", raycast=False))]),
        obj("Price", rect((0.5, 1), pos=(0, -128), size=(200, 62), pivot=(0.5, 1)), image("#0b1018cc", 31), children=[
            obj("Coin", rect((0, 0.5), pos=(34, 0), size=(40, 40)), image(GOLD, sprite="coin", raycast=False)),
            obj("Amount", rect((0, 0), (1, 1), (34, 0), (-88, 0)), text("0", 32, GOLD, "MiddleLeft"))]),
        obj("Lock", rect((0.5, 1), pos=(0, -30), size=(420, 84), pivot=(0.5, 1)), image("#0b1018cc", 26),
            active=False, children=[
                obj("Icon", rect((0, 0.5), pos=(40, 0), size=(46, 46)), image("#c9d3e0", sprite="lock", raycast=False)),
                label("LOCKED", 24, MUTED, "Caption", r=rect((0, 0.5), pos=(80, 0), size=(130, 40), pivot=(0, 0.5)),
                      align="MiddleLeft"),
                button("Buy", "BUY", rect((1, 0.5), pos=(-12, 0), size=(170, 62), pivot=(1, 0.5)), GREEN,
                       ["UIManager.PurchaseBtnHandler"], ["Menu"], size=30, radius=20)]),
        menu_button("Next", "NEXT", rect((0.5, 1), pos=(0, -30), size=(300, 84), pivot=(0.5, 1)), ORANGE,
                    "NextBtnHandler", size=36, radius=26),
        label("", 30, GOLD, "Name", r=rect((0.5, 1), pos=(0, -196), size=(600, 44), pivot=(0.5, 1))),
        obj("PopUp", rect((0.5, 0.5), pos=(0, -90), size=(640, 90)), image("#b8383bf0", 24), active=False,
            children=[label("Not enough gold! Win levels to earn more.", 24, TEXT, "Text")]),
    ])
    levels = obj("LevelSelection", stretch(), image("#0b1018d9"), active=False, children=[
        label("SELECT LEVEL", 40, TEXT, "Title", r=rect((0.5, 0), pos=(0, 88), size=(700, 56), pivot=(0.5, 0), safe=True)),
        obj("Levels", rect((0.5, 0), pos=(0, 156), size=LEVEL_GRID, pivot=(0.5, 0), safe=True), children=level_buttons()),
        button("Back", "BACK", rect((0, 0), pos=(28, 24), size=(160, 60), pivot=(0, 0), safe=True), "#2d3a4fe6",
               ["UIManager.BackBtnLevelSelection"], ["Menu"], size=24),
    ])

    def slider(name, caption, y, more=None, children=None, caption_room=0):
        return obj(name, rect((0.5, 0), pos=(0, y), size=(560, 80), pivot=(0.5, 0)), children=[
            label(caption, 26, MUTED, "Caption", r=rect((0, 0), (1, 0), (-caption_room / 2, 0), (-caption_room, 30), (0.5, 0)),
                  align="MiddleLeft"),
            obj("Slider", rect((0, 1), (1, 1), (0, -6), (-20, 22), (0.5, 1)),
                dict({"type": "Slider", "value": 1, "trackColor": "#ffffff22", "fillColor": ORANGE,
                      "handleColor": "#ffffff"}, **(more or {})))] + (children or []))

    # A setting that is on or off: its caption, and a switch that shows ON or OFF and flips it.
    def switch(name, caption, y, op):
        return obj(name, rect((0.5, 0), pos=(0, y), size=(560, 56), pivot=(0.5, 0)), children=[
            label(caption, 26, MUTED, "Caption", r=rect((0, 0), (1, 1), (-80, 0), (-160, 0)), align="MiddleLeft"),
            menu_button("Switch", "ON", rect((1, 0.5), pos=(0, 0), size=(140, 52), pivot=(1, 0.5)), GREEN, op,
                        size=24, radius=26)])

    settings = card("Settings", (660, 640), "SETTINGS", [
        slider("Music", "MUSIC", 106),
        slider("Sound", "SOUND EFFECTS", 196),
        # The view's drag sensitivity as a factor of the scenes' own (Utils' limits), shown as is.
        slider("Camera", "CAMERA SENSITIVITY", 286,
               {"minValue": 0.25, "maxValue": 3, "onValueChanged": ["UIManager.CameraSensitivityChanged"],
                "onValueChangedTargets": ["Menu"]},
               [label("1.00x", 26, TEXT, "Value", r=rect((1, 0), (1, 0), (-70, 0), (120, 30), (0.5, 0)),
                      align="MiddleRight")], caption_room=140),
        switch("CameraFollow", "CAMERA FOLLOW", 386, "ToggleCameraFollow"),
        switch("AimAssist", "AIM ASSIST", 456, "ToggleAimAssist"),
        button("Close", "DONE", rect((0.5, 1), pos=(0, -28), size=(240, 66), pivot=(0.5, 1)), ORANGE,
               ["UIManager.CloseBtnSetting", "Panel.Hide"], ["Menu", "Canvas/Settings"], size=28),
    ], extra=[{"type": "Panel"}])
    exitp = card("Exit", (620, 300), "LEAVE IRONSHIFT?", [
        label("Your progress is saved.", 24, MUTED, "Body", r=rect((0, 0), (1, 0), (0, 100), (0, 40), (0.5, 0))),
        button("Yes", "YES", rect((0.5, 1), pos=(-130, -30), size=(220, 66), pivot=(0.5, 1)), RED,
               ["UIManager.YesExitBtn"], ["Menu"], size=28),
        button("No", "NO", rect((0.5, 1), pos=(130, -30), size=(220, 66), pivot=(0.5, 1)), "#2d3a4f",
               ["ClickSound.BtnClicked", "Panel.Hide"], ["Canvas", "Canvas/Exit"], size=28),
    ], extra=[{"type": "Panel"}, {"type": "Vorn_PanelAds", "PanelAdsIndex": 3, "SmartBannerIndex": 1}])
    loading = obj("Loading", stretch(), image("#0b1018f8"), {"type": "Vorn_LoadingAd", "sceneIndex": 2}, active=False,
                  children=[
                      label("DEPLOYING...", 44, ORANGE, "Title", r=rect((0.5, 0.5), pos=(0, -50), size=(700, 60))),
                      obj("Bar", rect((0.5, 0.5), pos=(0, 30), size=(620, 24)), image("#ffffff14", 12), children=[
                          obj("Fill", stretch(), image(ORANGE, 12, fillMethod="Horizontal", fillAmount=0))]),
                      label("Tip: the dragon's flight outruns every missile.", 22, MUTED, "Tip",
                            r=rect((0.5, 0.5), pos=(0, 90), size=(900, 40)))])
    ads = obj("Ads", {"type": "ShowAds", "banner": True, "sceneIndex": 1, "logPlainEvent": True,
                      "eventName": "main menu shown"})
    return obj("Canvas", CANVAS, stretch(), {"type": "ClickSound"},
               children=[main, hangar, levels] + top + [settings, exitp, ads, loading])


def main_menu_scene():
    robots, cars, dragons = carousel_entries()
    scene_stage = stage(robots, cars, dragons)
    menu = {"type": "UIManager",
            "mainnMenu": "Canvas/MainMenu", "settingsPanel": "Canvas/Settings", "exitPanel": "Canvas/Exit",
            "levelSelectionPanel": "Canvas/LevelSelection", "loading": "Canvas/Loading",
            "robotSelectionPanel": "Canvas/Hangar", "robotContainer": "Stage/Turntable/Robots",
            "carContainer": "Stage/Turntable/Cars", "dragonContainer": "Stage/Turntable/Dragons",
            "Robots": ["Stage/Turntable/Robots/Robot %d" % i for i in range(len(ROBOTS))],
            "Cars": ["Stage/Turntable/Cars/Car %d" % i for i in range(len(CARS))],
            "dragons": ["Stage/Turntable/Dragons/Dragon %d" % i for i in range(len(DRAGONS))],
            "priceItem": "Canvas/Hangar/Price/Amount", "lockImage": "Canvas/Hangar/Lock",
            "nextBtn": "Canvas/Hangar/Next", "coinsText": ["Canvas/Gold/Amount"], "popUp": "Canvas/Hangar/PopUp",
            "sparkEffect": "Stage/Spark", "RobotTextures": [r[2] for r in ROBOTS],
            "levelsContainer": "Canvas/LevelSelection/Levels", "unlockImage": "unlock",
            "unlockSwitchImage": "level_next", "loadingfiller": "Canvas/Loading/Bar/Fill",
            "music": "Canvas/Settings/Card/Music/Slider", "sound": "Canvas/Settings/Card/Sound/Slider",
            "camera": "Canvas/Settings/Card/Camera/Slider", "cameraValue": "Canvas/Settings/Card/Camera/Value",
            "cameraFollowSwitch": "Canvas/Settings/Card/CameraFollow/Switch",
            "aimAssistSwitch": "Canvas/Settings/Card/AimAssist/Switch",
            "adscript": "Canvas/Ads",
            "stepTitle": "Canvas/Hangar/StepTitle", "stepMarks": ["Canvas/Hangar/Steps/Step %d" % k for k in (1, 2, 3)],
            "itemName": "Canvas/Hangar/Name",
            "robotNames": [r[0] for r in ROBOTS], "carNames": [c[0] for c in CARS],
            "dragonNames": [d[0] for d in DRAGONS]}
    return {
        "objects": [
            obj("Sky", {"type": "SkySettings"}),
            obj("Sun", {"type": "Light", "shadowDistance": 24, "shadowResolution": 512}, rotation=[50, 30, 0]),
            obj("Main Camera", CAMERA,
                {"type": "MenuCamera", "menuPanel": "Canvas/MainMenu",
                 "menuPosition": [-3.4, 2.6, -10.5], "menuRotation": [6, 0, 0],
                 "hangarPosition": [0, 2.8, -10.2], "hangarRotation": [8, 0, 0]},
                tag="MainCamera", position=[0, 3.0, -11.5], rotation=[8, 0, 0]),
            {"template": "audio_manager", "name": "AudioManager",
             "overrides": {"Music:AudioSource.playOnAwake": True}},
            {"template": "vorn_ads", "name": "Vorn_Ads"},
            scene_stage,
            obj("Menu", menu),
            main_menu_canvas(),
        ],
        "templates": dict({"level_button": level_button_template()}, **carousel_templates()),
    }


def hangar_choices_template():
    """The game scene's copy of the hangar's lists: it dresses the robot and the dragon the save
    chose (game/frontend/stored_skins.h), whether or not the menu ran first."""
    return obj("Hangar Choices", {
        "type": "StoredSkins", "robotTextures": [r[2] for r in ROBOTS],
        "dragonForms": ["Player/Dragon", "Player/Transitions/RD", "Player/Transitions/DR"],
        "dragonMaterial": DRAGON_MODEL_MATERIAL, "dragonMaterials": [d[1] for d in DRAGONS]})


def write(path, data):
    full = os.path.join(ROOT, path)
    with open(full, "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")
    print("wrote", path)


if __name__ == "__main__":
    write("content/templates/audio_manager.json", audio_manager_template(False))
    write("content/templates/vorn_ads.json", vorn_ads_template())
    write("content/templates/hangar_choices.json", hangar_choices_template())
    write("content/scenes/startup.json", startup_scene())
    write("content/scenes/main menu.json", main_menu_scene())
    sys.exit(0)
