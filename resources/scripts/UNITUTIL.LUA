-- Unit script library: the vector type, blocking unit behaviours, events and actions, animation helpers and random
-- choices. Runs after the host has published the classes "Unit" and "UnitManager" and the global "Proxy"; needs
-- the host function _ToLog(text), which writes one line to the main log.

-- Vectors: arrays {x, y, z}.
Vector = {}
Vector.__index = Vector

function new_vector(array)
    return setmetatable(array, Vector)
end

Vector.__add = function(a, b)
    return new_vector({a[1] + b[1], a[2] + b[2], a[3] + b[3]})
end

Vector.__sub = function(a, b)
    return new_vector({a[1] - b[1], a[2] - b[2], a[3] - b[3]})
end

Vector.__mul = function(v, factor)
    return new_vector({v[1] * factor, v[2] * factor, v[3] * factor})
end

function Vector:ToLog()
    _ToLog("(" .. tostring(self[1]) .. ", " .. tostring(self[2]) .. ", " .. tostring(self[3]) .. ")")
end

function Vector:length()
    return math.sqrt(self[1] * self[1] + self[2] * self[2] + self[3] * self[3])
end

function Vector:norm()
    local l = self:length()
    return new_vector({self[1] / l, self[2] / l, self[3] / l})
end

function Vector:negative()
    return new_vector({-self[1], -self[2], -self[3]})
end

function VectorDot(a, b)
    return a[1] * b[1] + a[2] * b[2] + a[3] * b[3]
end

function VectorCross(a, b)
    return new_vector({a[2] * b[3] - a[3] * b[2], a[3] * b[1] - a[1] * b[3], a[1] * b[2] - a[2] * b[1]})
end

function AngleBetweenVectors(a, b)
    local c = VectorDot(a, b) / (new_vector({a[1], a[2], a[3]}):length() * new_vector({b[1], b[2], b[3]}):length())
    if c > 1 then
        return 0
    end
    return math.acos(c)
end

function AngleBetweenNormVectors(a, b)
    local c = VectorDot(a, b)
    if c > 1 then
        return 0
    end
    return math.acos(c)
end

-- Actions: for a unit, a function per target.
function UnitManager:InitActions()
    Actions = {}
end

function UnitManager:InitActionsFor(unit)
    Actions[unit] = {}
end

function UnitManager:AddAction(unit, target, action)
    Actions[unit][target] = action
end

function UnitManager:CheckAction(unit, target)
    local actions = Actions and Actions[unit]
    if actions and actions[target] then
        actions[target](unit, target)
    end
end

-- Events: for an object, an action per predicate.
Events = {}

function AddEvent(object, predicate, action)
    if not Events[object] then
        Events[object] = {}
    end
    Events[object][predicate] = action
end

function CheckEvents(object)
    local events = Events[object]
    if not events then
        return
    end
    for predicate, action in pairs(events) do
        if predicate(object) then
            action(object)
        end
    end
end

-- Text padding.
function CompleteWithLeft(text, size, character)
    if string.len(text) >= size then
        return text
    end
    return string.rep(character, size - string.len(text)) .. text
end

function CompleteWithRight(text, size, character)
    if string.len(text) >= size then
        return text
    end
    return text .. string.rep(character, size - string.len(text))
end

-- Unit behaviours: each repeats its one-frame command until the unit reports completion, giving up the frame
-- between the steps.
function Unit:Continue()
    coroutine.yield()
    CheckEvents(self)
end

function Unit:GoToPath(position)
    new_vector(position)
    self:FollowPath(position[1], position[2], position[3])
    while not self:OnPosition() do
        self:FollowPath(position[1], position[2], position[3])
        self:Continue()
    end
    self:Continue()
end

function Unit:GoToRoundPath(centre, destination)
    self:FollowRoundPath(centre, destination)
    while not self:OnPosition() do
        self:FollowRoundPath(centre, destination)
        self:Continue()
    end
end

function Unit:GoToRoundPathPos(centre, destination)
    self:FollowRoundPathPos(centre[1], centre[2], centre[3], destination[1], destination[2], destination[3])
    while not self:OnPosition() do
        self:FollowRoundPathPos(centre[1], centre[2], centre[3], destination[1], destination[2], destination[3])
        self:Continue()
    end
end

function Unit:GoTo(position)
    self:MoveTo(position[1], position[2], position[3])
    while not self:OnPosition() do
        self:MoveTo(position[1], position[2], position[3])
        self:Continue()
    end
end

function Unit:Go()
    self:Move()
    self:Continue()
end

function Unit:GoToUnit(unit)
    local target = self:GetRadius() * 1.2 + unit:GetRadius() * 1.2
    local other = unit:GetPosition()
    self:MoveTo(other[1], other[2], 0)
    local distance = 999999999
    while distance > target do
        other = unit:GetPosition()
        self:MoveTo(other[1], other[2], 0)
        self:Continue()
        distance = self:GetDistanceToUnit(unit)
    end
end

-- Moves away from the other unit along the offset between them, to the minimum distance from it, until it is that
-- far, its move has ended or the deadline (of the proxy's clock, as Unit:Wait reads it) has passed. A unit that is
-- that far already stays where it is rather than walking back towards the other one.
local function MoveAwayFrom(self, unit, minimum, deadline)
    local sum = self:GetRadius() + unit:GetRadius()
    if minimum < sum then
        minimum = sum
    end
    local own = self:GetPosition()
    local other = unit:GetPosition()
    local offset = own - other
    local length = offset:length()
    local direction
    if length > 0 then
        direction = offset:norm()
    else
        direction = new_vector({1, 0, 0})
    end
    local target = own
    if length < minimum then
        target = other + direction * minimum
    end
    local distance
    repeat
        self:MoveTo(target[1], target[2], 0)
        self:Continue()
        distance = self:GetDistanceToUnit(unit)
    until distance >= minimum or self:OnPosition() or (deadline and Proxy:GetTime() >= deadline)
end

function Unit:GoAwayFromUnit(unit, minimum)
    MoveAwayFrom(self, unit, minimum, nil)
end

-- Not os.clock(): on Windows it counts the process's milliseconds in 32 bits and goes wrong after 24.8 days.
function Unit:GoAwayFromUnitTime(unit, seconds)
    MoveAwayFrom(self, unit, seconds * self:GetSpeed(), Proxy:GetTime() + seconds)
end

function Unit:Wait(seconds)
    if not seconds then
        _ToLog("Script error: In function Unit:Wait time to wait is not specified. ")
        return
    end
    local start = Proxy:GetTime()
    while Proxy:GetTime() - start < seconds do
        self:Continue()
    end
end

function Unit:TurnTo(object)
    if not object then
        _ToLog("Script error: In function Unit:TurnTo() object to turn to is not specified. ")
        return
    end
    while not self:TurnToObject(object) do
        self:Continue()
    end
    self:Continue()
end

function Unit:TurnToUnit(unit)
    if not unit then
        _ToLog("Script error: In function Unit:TurnToUnit() unit to turn to is not specified. ")
        return
    end
    while not self:c_TurnToUnit(unit) do
        self:Continue()
    end
    self:Continue()
end

function Unit:TurnToPos(position)
    if not position then
        _ToLog("Script error: In function Unit:TurnToPos() position to turn to is not specified. ")
        return
    end
    while not self:TurnToPosition(position[1], position[2], position[3]) do
        self:Continue()
    end
    self:Continue()
end

function Unit:TurnToRandomAngle()
    local p = self:GetPosition()
    self:TurnToPos(new_vector({p[1] + math.random(-100, 100), p[2] + math.random(-100, 100),
                               p[3] + math.random(-100, 100)}))
end

function Unit:TurnToPathDir(destination)
    if not destination then
        _ToLog("Script error: In function Unit:TurnToPathDir() destination to turn to is not specified. ")
        return
    end
    while not self:TurnToPathDirection(destination[1], destination[2], destination[3]) do
        self:Continue()
    end
    self:Continue()
end

function Unit:StartAnimation(name, cycles, startChildren, resetAtEnd)
    self:StartUnblockedAnimation(name, cycles, startChildren, resetAtEnd)
    while self:IsAnimationStarted(name) do
        self:Continue()
    end
end

function Unit:StartAnimationBlending(name, cycles, blendTime, startChildren, resetAtEnd)
    self:StartUnblockedAnimationBlending(name, cycles, blendTime, startChildren, resetAtEnd)
    while self:IsAnimationStarted(name) do
        self:Continue()
    end
end

local function AnimationWaitTime(self, name, cycles)
    if cycles == -1 then
        return 9999999999
    end
    return self:GetAnimationLength(name) * cycles
end

function Unit:StartAnimationWait(name, cycles, startChildren, resetAtEnd)
    local seconds = AnimationWaitTime(self, name, cycles)
    self:StartUnblockedAnimation(name, cycles, startChildren, resetAtEnd)
    self:Wait(seconds)
end

Unit.StartAnimation2 = Unit.StartAnimationWait

function Unit:StartAnimationBlendingWait(name, cycles, blendTime, startChildren, resetAtEnd)
    local seconds = AnimationWaitTime(self, name, cycles) + blendTime
    self:StartUnblockedAnimationBlending(name, cycles, blendTime, startChildren, resetAtEnd)
    self:Wait(seconds)
end

function Unit:DoNothing()
    while true do
        self:Continue()
    end
end

-- Animation and choice helpers.
function StartAnimationsParallel(list)
    if list == nil then
        _ToLog("ScriptError: Failed to run parallel animaitions. Animation list is nil. ")
        return
    end
    if #list == 0 then
        _ToLog("ScriptError: Failed to run parallel animations. Animation list is empty. ")
        return
    end
    for _, entry in ipairs(list) do
        entry[1]:StartUnblockedAnimation(entry[2], entry[3], entry[4], entry[5])
    end
    local running = true
    while running do
        running = false
        for _, entry in ipairs(list) do
            if entry[1]:IsAnimationStarted(entry[2]) then
                running = true
            end
        end
        if running then
            coroutine.yield()
        end
    end
end

local function CallWith(action, parameters)
    if parameters and #parameters > 0 then
        return action(unpack(parameters))
    end
    return action()
end

function SelectRandomAction(actions, parameters)
    if actions == nil then
        _ToLog("ScriptError: Failed to select random action. nil is passed instead of the list. ")
        return
    end
    if #actions == 0 then
        _ToLog("ScriptError: Failed to select random action. list is empty. ")
        return
    end
    return CallWith(actions[math.random(1, #actions)], parameters)
end

function SelectActionWithProbability(actions, weights, parameters)
    if actions == nil or weights == nil then
        _ToLog("ScriptError: Failed to select random action with probability. ")
        if actions == nil then
            _ToLog("             ActionList is nil.")
        end
        if weights == nil then
            _ToLog("             ProbabilityList is nil.")
        end
        return
    end
    if #actions == 0 or #weights == 0 then
        _ToLog("ScriptError: Failed to select random action with probability. ")
        if #actions == 0 then
            _ToLog("             ActionList is empty.")
        end
        if #weights == 0 then
            _ToLog("             ProbabilityList is empty.")
        end
        return
    end
    if #actions ~= #weights then
        _ToLog("ScriptError: Failed to select random action with probability.")
        _ToLog("             List sizes are not equal.")
        return
    end
    local total = 0
    for _, weight in ipairs(weights) do
        total = total + weight
    end
    if total <= 0 then
        _ToLog("ScriptError: Failed to select random action with probability. ")
        _ToLog("             Total probability less of equal 0. Must be a positive number greater then 0. ")
        return
    end
    local r = math.random(1, total)
    local upper = 0
    for i, weight in ipairs(weights) do
        local lower = upper
        upper = upper + weight
        if r > lower and r <= upper then
            return CallWith(actions[i], parameters)
        end
    end
end

local function LogSkeletalUsage()
    _ToLog("Call this function like this. ")
    _ToLog("    AddSkeletalAnimationsForUnit(unit, \"Man_Bip01\", \"Man_Mesh\", {")
    _ToLog("        {\"Walk\", 0, 30},")
    _ToLog("        {\"Run\", 31, 50},")
    _ToLog("    })")
    _ToLog("    Each entry is {animation name, start frame, end frame}.")
end

function AddSkeletalAnimationsForUnit(unit, boneName, meshName, list)
    if unit == nil or boneName == nil or meshName == nil or list == nil then
        _ToLog("Error: Failed to add multiple skeletal animations for Unit. One of parameters is nil. ")
        LogSkeletalUsage()
        return
    end
    if #list == 0 then
        _ToLog("Error while adding animatios. Animation list is empty. ")
        LogSkeletalUsage()
        return
    end
    for _, entry in ipairs(list) do
        unit:AddSkeletalAnimation(entry[1], boneName, meshName, entry[2], entry[3])
    end
end

local function LogObjectUsage()
    _ToLog("Call this function like this. ")
    _ToLog("    AddAnimationsForObject(object, {")
    _ToLog("        {\"Open\", 0, 30},")
    _ToLog("    })")
    _ToLog("    Each entry is {animation name, start frame, end frame}.")
end

function AddAnimationsForObject(object, list)
    if object == nil or list == nil then
        _ToLog("Error: Failed to add multiple animations for object. One of paramters is nil. ")
        LogObjectUsage()
        return
    end
    if #list == 0 then
        _ToLog("Error: Failed to add multiple animations for object. Animation list is empty. ")
        LogObjectUsage()
        return
    end
    for _, entry in ipairs(list) do
        object:AddAnimation(entry[1], entry[2], entry[3])
    end
end

function Probability(percentage)
    return math.random(1, 100) <= percentage
end
