# Included by ctest after the discovered tests: the longest of them, with
# their seconds on two cores, so that they start first (the fuzz tests' 10 s
# are set where they are added). A name no longer among the tests is ignored.
set(longest
  Campaign.TheShortCampaignPasses 50
  Campaign.APlantedFailureIsMinimisedIntoAScenarioThatFails 26
  Sweep.OverAnSshLoginGivesTheTableOfThisMachine 18
  Faults.AfterTheHandOverTheRotorKeepsItsSpeed 9
  Sweep.EachRowIsThePlainRunOfItsPoint 8
  Lockstep.KeyPressAndMotorStartUnderHallInterrupts 6
  Hostile.ACampaignsReproduceCommandIsShellQuoted 6
  Run.ShortRunOutputsAreCompleteAndAgree 5
  Summary.FaultStopsOnTheRealImage 5
  SerialPty.CarriesTheBannerToAProgramOnThePty 5
  Lockstep.RunsInSlicesReachTheStatesOfSingleSteps 5
  Lockstep.FromResetThroughTheDisplayStartUp 5
  Cli.BrokenLimitsAndFailedExpectationsExit1AndSaySo 5
  Demo.FromResetThroughStartSpeedChangesReverseAndStop 5)
while(longest)
  list(POP_FRONT longest test seconds)
  set_tests_properties(${test} PROPERTIES COST ${seconds})
endwhile()
